// GetDIBits: every bitmap of the layer, whatever its own layout, read back as BI_RGB rows of
// 24 or 32 bits in the orientation the caller asks for.
#include <algorithm>
#include <cstring>

#include "gdi_objects.h"

namespace {

void convertRow(const wingdi::Bitmap& source, const unsigned char* in, unsigned char* out,
                WORD outBits) {
    const size_t outPixel = outBits / 8;
    for (LONG x = 0; x < source.width; ++x) {
        unsigned char* px = out + static_cast<size_t>(x) * outPixel;
        switch (source.bitCount) {
        case 8: {
            const RGBQUAD& c = source.colors[in[x]];
            px[0] = c.rgbBlue;
            px[1] = c.rgbGreen;
            px[2] = c.rgbRed;
            break;
        }
        case 24:
            std::memcpy(px, in + static_cast<size_t>(x) * 3, 3);
            break;
        default:
            std::memcpy(px, in + static_cast<size_t>(x) * 4, 3);
            break;
        }
        if (outPixel == 4) {
            px[3] = 0;
        }
    }
}

} // namespace

extern "C" {

WINGDI_API int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                         UINT usage) {
    const auto bitmap = wingdi::findBitmap(handle);
    if (bitmap == nullptr || info == nullptr || usage != DIB_RGB_COLORS) {
        return 0;
    }
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER)) {
        return 0;
    }
    if (header.biBitCount == 0) {
        // Format query: the bitmap's own description, bottom-up as the default DIB is.
        header.biWidth = bitmap->width;
        header.biHeight = bitmap->height;
        header.biPlanes = 1;
        header.biBitCount = bitmap->bitCount;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(bitmap->stride * bitmap->height);
        header.biXPelsPerMeter = 0;
        header.biYPelsPerMeter = 0;
        header.biClrUsed = bitmap->bitCount == 8 ? 256 : 0;
        header.biClrImportant = 0;
        return bitmap->height;
    }
    const WORD outBits = header.biBitCount;
    if ((outBits != 24 && outBits != 32) || header.biCompression != BI_RGB ||
        header.biPlanes != 1) {
        return 0;
    }
    // The caller's buffer is sized by its header, so the header must describe this bitmap.
    const int64_t askedRows =
        header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    if (header.biWidth != bitmap->width || askedRows != bitmap->height) {
        return 0;
    }
    const size_t outStride = static_cast<size_t>(wingdi::dibStride(bitmap->width, outBits));
    header.biSizeImage = static_cast<DWORD>(outStride * bitmap->height);
    if (bits == nullptr) {
        return bitmap->height;
    }
    const bool outTopDown = header.biHeight < 0;
    const UINT height = static_cast<UINT>(bitmap->height);
    const UINT count = start >= height ? 0 : std::min(lines, height - start);
    auto* out = static_cast<unsigned char*>(bits);
    for (UINT i = 0; i < count; ++i) {
        const UINT line = start + i;
        const LONG pictureRow = static_cast<LONG>(outTopDown ? line : height - 1 - line);
        unsigned char* outRow = out + static_cast<size_t>(i) * outStride;
        convertRow(*bitmap, bitmap->row(pictureRow), outRow, outBits);
        const size_t used = static_cast<size_t>(bitmap->width) * (outBits / 8);
        std::memset(outRow + used, 0, outStride - used);
    }
    return static_cast<int>(count);
}

} // extern "C"
