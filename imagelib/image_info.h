// The record every reader, writer, the DIB builder and the quantizer share for one call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wingdi.h"

struct ImageInfo {
    const char* fileName = nullptr;
    int32_t height = 0;
    int32_t width = 0;
    int32_t bytesPerPixel = 3; // 3: blue, green, red; 1: one grey byte
    int32_t paletteSize = 0;
    int32_t imageSize = 0;
    int32_t bitsPerSample = 0;
    // Both allocated with new[] by whoever fills them; the entry point releases them with
    // delete[] at the end of the call (or its failure).
    unsigned char* paletteStore = nullptr; // three 256-byte planes in one block
    unsigned char** palette = nullptr;     // plane 0 blue, 1 green, 2 red
    unsigned char* bits = nullptr;         // first byte of the pixel rows
    unsigned char** rows = nullptr;        // row 0 is the top row
    int32_t stride = 0;                    // a multiple of 4
    bool indexed = false;
    void* quantizer = nullptr;
    HWND progressWindow = nullptr;
    int32_t readProgress = 0;
    int32_t writeProgress = 0;
    FILE* file = nullptr;
};

// Largest block of pixels (or picture-sized scratch memory) the library will allocate,
// the same cap the DIB section has, so a hostile header is a clean failure.
inline constexpr uint64_t kMaxPixelBytes = WINGDI_MAX_PIXEL_BYTES;

// Bytes per row: width * bytesPerPixel rounded up to a multiple of 4. 64-bit so a
// hostile width cannot wrap; callers check the result against the cap.
inline uint64_t strideFor(int64_t width, int64_t bytesPerPixel) {
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel) + 3u) &
           ~uint64_t{3};
}
