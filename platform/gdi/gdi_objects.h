// The layer's bitmap objects and the registry that hands out and validates their handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wingdi.h"

namespace wingdi {

struct Bitmap {
    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    LONG width = 0;
    LONG height = 0; // rows, always positive
    bool topDown = true;
    WORD bitCount = 24;
    DWORD colorsUsed = 0; // as the creator gave it
    RGBQUAD colors[256] = {};
    size_t stride = 0; // bytes from one row to the next, a multiple of 4
    unsigned char* bits = nullptr;
    bool bitsFromMalloc = false; // pixels taken over from a decoder, not an AllocPixelBlock
    bool dibSection = true;      // the caller may reach the pixels through bmBits

    unsigned char* row(LONG pictureRow) const {
        const LONG memoryRow = topDown ? pictureRow : height - 1 - pictureRow;
        return bits + static_cast<size_t>(memoryRow) * stride;
    }
};

// Bytes of one row of width pixels at bitCount bits, padded to 4; 0 when it cannot be
// represented. 64-bit throughout so no width can wrap it.
uint64_t dibStride(int64_t width, int64_t bitCount);

// A zero-filled bitmap of the given size, its pixels from AllocPixelBlock, or null when the
// size is 0, negative, beyond WINGDI_MAX_PIXEL_BYTES or the memory is not there.
// height < 0 means top-down. With pixels (malloc'd, exactly stride x rows bytes) the bitmap
// takes those over instead, but only when it is made; on null they still belong to the caller.
std::unique_ptr<Bitmap> makeBitmap(LONG width, LONG height, WORD bitCount,
                                   unsigned char* pixels = nullptr);

HBITMAP registerBitmap(std::unique_ptr<Bitmap> bitmap);
// The live bitmap behind a handle, or null; the result keeps it alive while it is used.
std::shared_ptr<Bitmap> findBitmap(const void* handle);
size_t liveBitmaps();
size_t liveWindows();

} // namespace wingdi
