// The header of a top-down section of the window's own making or reading: what GetDIBits and
// CreateDIBSection are given for the picture view, the EXIF turn and the GIF player.
#pragma once

#include "wingdi.h"

#include <cstddef>
#include <cstring>

inline BITMAPINFO topDownInfo(int width, int height, WORD bitCount) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as QImage keeps its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Bytes per row of a 24-bit section: rows are padded to four bytes.
inline std::size_t stride24(int width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}
