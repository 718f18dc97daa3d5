/*
 * Cuts text to fit a fixed buffer, whose size must be at least 1 for the terminator.
 */
#include "last_error.h"

#include <cstring>

#include "rastrel.h"

void copyCappedText(char* target, size_t size, const char* text) {
    std::strncpy(target, text == nullptr ? "" : text, size - 1);
    target[size - 1] = '\0';
}

void storeLastError(const char* text) {
    copyCappedText(_LastError, sizeof _LastError, text);
}
