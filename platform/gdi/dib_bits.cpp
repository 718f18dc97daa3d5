// GetDIBits: every bitmap of the layer, whatever its own layout, read back as BI_RGB rows of
// 24 or 32 bits in the orientation the caller asks for.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gdi_objects.h"

namespace {

// One routine per pair of layouts, chosen once per call, so the inner loops are plain
// copies and table look-ups. A 3-byte pixel is moved as a 4-byte store whose spare byte the
// next pixel overwrites; the last pixel of a row takes 3 bytes so nothing lands past it.
struct RowCopy {
    void (*copy)(const RowCopy&, const unsigned char* in, unsigned char* out);
    size_t width;
    uint32_t colors[256]; // palette as blue | green << 8 | red << 16, reserved byte 0
};

void copy24To24(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    std::memcpy(out, in, c.width * 3);
}

void copy32To24(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    const size_t last = c.width - 1;
    for (size_t x = 0; x < last; ++x, in += 4, out += 3) {
        std::memcpy(out, in, 4);
    }
    std::memcpy(out, in, 3);
}

void copy8To24(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    const size_t last = c.width - 1;
    for (size_t x = 0; x < last; ++x, out += 3) {
        std::memcpy(out, &c.colors[in[x]], 4);
    }
    std::memcpy(out, &c.colors[in[last]], 3);
}

void copy24To32(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    for (size_t x = 0; x < c.width; ++x, in += 3, out += 4) {
        const uint32_t px = in[0] | in[1] << 8 | static_cast<uint32_t>(in[2]) << 16;
        std::memcpy(out, &px, 4);
    }
}

void copy32To32(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    for (size_t x = 0; x < c.width; ++x, in += 4, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
}

void copy8To32(const RowCopy& c, const unsigned char* in, unsigned char* out) {
    for (size_t x = 0; x < c.width; ++x, out += 4) {
        std::memcpy(out, &c.colors[in[x]], 4);
    }
}

void chooseCopy(const wingdi::Bitmap& source, WORD outBits, RowCopy& c) {
    c.width = static_cast<size_t>(source.width);
    if (source.bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = source.colors[i];
            c.colors[i] = q.rgbBlue | q.rgbGreen << 8 | static_cast<uint32_t>(q.rgbRed) << 16;
        }
        c.copy = outBits == 24 ? copy8To24 : copy8To32;
    } else if (source.bitCount == 24) {
        c.copy = outBits == 24 ? copy24To24 : copy24To32;
    } else {
        c.copy = outBits == 24 ? copy32To24 : copy32To32;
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
    if (count == 0) {
        return 0;
    }
    RowCopy copy;
    chooseCopy(*bitmap, outBits, copy);
    const size_t used = static_cast<size_t>(bitmap->width) * (outBits / 8);
    auto* out = static_cast<unsigned char*>(bits);
    for (UINT i = 0; i < count; ++i) {
        const UINT line = start + i;
        const LONG pictureRow = static_cast<LONG>(outTopDown ? line : height - 1 - line);
        unsigned char* outRow = out + static_cast<size_t>(i) * outStride;
        copy.copy(copy, bitmap->row(pictureRow), outRow);
        std::memset(outRow + used, 0, outStride - used);
    }
    return static_cast<int>(count);
}

} // extern "C"
