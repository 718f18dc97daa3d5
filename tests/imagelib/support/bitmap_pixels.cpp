/*
 * Reads a bitmap back through GetDIBits in two steps: a format query gives the size, then a second
 * call converts the pixels to 24-bit rows, which are repacked without padding. A failed query
 * yields a zeroed header, whose zero width makes the pixel read return an empty result.
 */
#include "bitmap_pixels.h"

namespace imagetest {

BITMAPINFOHEADER formatOf(HBITMAP bitmap) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC dc = GetDC(nullptr);
    // With no buffer and a bit count of 0, GetDIBits fills in the header alone and writes no
    // colour table.
    const int ok = GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return ok != 0 ? info.bmiHeader : BITMAPINFOHEADER{};
}

Pixels pixelsOf(HBITMAP bitmap) {
    const BITMAPINFOHEADER format = formatOf(bitmap);
    if (format.biWidth <= 0 || format.biHeight == 0) {
        return {};
    }
    Pixels out;
    out.width = format.biWidth;
    out.height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = out.width;
    // Negative height asks for top-down rows, whichever way the bitmap is stored.
    info.bmiHeader.biHeight = -out.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows are padded to four bytes: width 5 needs 15 and takes 16.
    const size_t stride = (static_cast<size_t>(out.width) * 3 + 3) & ~size_t{3};
    Bytes rows(stride * out.height);
    HDC dc = GetDC(nullptr);
    const int lines =
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(out.height), rows.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (lines != out.height) {
        return {};
    }
    out.data.resize(static_cast<size_t>(out.width) * out.height);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const unsigned char* px = rows.data() + y * stride + x * 3;
            out.data[static_cast<size_t>(y) * out.width + x] = Bgr{px[0], px[1], px[2]};
        }
    }
    return out;
}

} // namespace imagetest
