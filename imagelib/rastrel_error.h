// The one failure record thrown inside the library and caught by the entry points.
#pragma once

#include <cstring>

struct RastrelError {
    char message[200];

    explicit RastrelError(const char* text) {
        std::memset(message, 0, sizeof message);
        if (text != nullptr) {
            // Longer texts are cut; the last byte always stays the terminator.
            std::memcpy(message, text, strnlen(text, sizeof message - 1));
        }
    }
};
