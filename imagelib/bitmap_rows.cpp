/*
 * Reads a bitmap's pixels through GetDIBits in runs of rows, using one request header set up at
 * construction. RowBlock supplies a buffer with its row pointers; BandedRows reuses one such block
 * for successive bands, so a fetch overwrites the band before it.
 */
#include "bitmap_rows.h"

#include <algorithm>
#include <cstddef>

#include "image_info.h"
#include "rastrel_error.h"

BitmapRows::BitmapRows(HDC dc, HBITMAP handle, int32_t width, int32_t height)
    : screen(dc), bitmap(handle) {
    request.biSize = sizeof(BITMAPINFOHEADER);
    request.biWidth = width;
    request.biHeight = -height; // top-down
    request.biPlanes = 1;
    request.biBitCount = 24;
    request.biCompression = BI_RGB;
}

uint64_t BitmapRows::stride() const {
    return strideFor(request.biWidth, 3);
}

void BitmapRows::fetch(int32_t first, int32_t count, unsigned char* block) const {
    // A header of this call's own: the layer writes the image size into it.
    BITMAPINFO format{};
    format.bmiHeader = request;
    if (GetDIBits(screen, bitmap, static_cast<UINT>(first), static_cast<UINT>(count), block,
                  &format, DIB_RGB_COLORS) != count) {
        throw RastrelError("Error Getting Bitmap Bits");
    }
}

RowBlock::RowBlock(int32_t count, uint64_t rowBytes)
    : bytes(new unsigned char[static_cast<size_t>(rowBytes) * static_cast<size_t>(count)]),
      rows(new unsigned char*[static_cast<size_t>(count)]) {
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        rows[i] = bytes.get() + i * static_cast<size_t>(rowBytes);
    }
}

// bandRows is declared before block, so it is already clamped when block is sized from it.
BandedRows::BandedRows(const BitmapRows& rows, int32_t band)
    : source(rows), bandRows(std::clamp(band, 1, rows.height())), block(bandRows, rows.stride()),
      table(new unsigned char*[static_cast<size_t>(rows.height())]) {
    for (int32_t y = 0; y < source.height(); ++y) {
        // With bandRows 4, rows 1, 5 and 9 share slot 1, so fetch must start at a multiple of
        // bandRows for picture-row indexing to line up.
        table[static_cast<size_t>(y)] = block.rows[static_cast<size_t>(y % bandRows)];
    }
}

int32_t BandedRows::fetch(int32_t first) {
    // The last band may be short: height 10, bandRows 4 and first 8 give 2.
    const int32_t count = std::min(bandRows, source.height() - first);
    source.fetch(first, count, block.bytes.get());
    return count;
}
