/*
 * Errors from libpng and from our own code go through one routine that records the capped text
 * before jumping; warnings are stored and return.
 */
#include "png_errors.h"

#include "last_error.h"

void pngErrorRoutine(png_structp png, png_const_charp text) {
    auto* record = static_cast<PngErrorRecord*>(png_get_error_ptr(png));
    if (record != nullptr) {
        copyCappedText(record->message, sizeof record->message, text);
    }
    png_longjmp(png, 1);
}

void pngWarningRoutine(png_structp, png_const_charp text) {
    storeLastError(text);
}

void pngFailWith(png_structp png, const char* text) {
    pngErrorRoutine(png, text);
}
