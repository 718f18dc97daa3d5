#include "png_errors.h"

#include <cstring>

#include "rastrel.h"

namespace {

void copyText(char* target, size_t size, const char* text) {
    std::strncpy(target, text == nullptr ? "" : text, size - 1);
    target[size - 1] = '\0';
}

} // namespace

void pngErrorRoutine(png_structp png, png_const_charp text) {
    auto* record = static_cast<PngErrorRecord*>(png_get_error_ptr(png));
    if (record != nullptr) {
        copyText(record->message, sizeof record->message, text);
    }
    png_longjmp(png, 1);
}

void pngWarningRoutine(png_structp, png_const_charp text) {
    copyText(_LastError, sizeof _LastError, text);
}

void pngFailWith(png_structp png, const char* text) {
    pngErrorRoutine(png, text);
}
