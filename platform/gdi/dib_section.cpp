// DIB sections: 8-bit with a colour table, 24-bit and 32-bit BI_RGB, top-down or bottom-up.
#include <cstring>

#include "gdi_objects.h"

extern "C" {

WINGDI_API HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD offset) {
    if (bits != nullptr) {
        *bits = nullptr;
    }
    // File-mapped sections and palette-index colour tables are not offered.
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 ||
        header.biCompression != BI_RGB) {
        return nullptr;
    }
    const WORD bitCount = header.biBitCount;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) {
        return nullptr;
    }
    const DWORD colors = bitCount == 8 ? (header.biClrUsed == 0 ? 256 : header.biClrUsed) : 0;
    if (colors > 256) {
        return nullptr;
    }
    auto bitmap = wingdi::makeBitmap(header.biWidth, header.biHeight, bitCount);
    if (bitmap == nullptr) {
        return nullptr;
    }
    bitmap->dibSection = true;
    bitmap->colorsUsed = header.biClrUsed;
    // The table follows the header, which may be longer than the one we know.
    const auto* table = reinterpret_cast<const RGBQUAD*>(
        reinterpret_cast<const unsigned char*>(info) + header.biSize);
    std::memcpy(bitmap->colors, table, colors * sizeof(RGBQUAD));

    unsigned char* pixels = bitmap->bits;
    HBITMAP handle = wingdi::registerBitmap(std::move(bitmap));
    if (handle != nullptr && bits != nullptr) {
        *bits = pixels;
    }
    return handle;
}

} // extern "C"
