#include "win_bmp_w.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kTableEntries = 256;
}

CWinBMPw::CWinBMPw(ImageInfo& info) : CWriteObject(info) {}

CWinBMPw::~CWinBMPw() = default;

void CWinBMPw::WriteHeader(ImageInfo&) {}

int32_t CWinBMPw::WriteRows(ImageInfo&, int32_t) {
    return 0;
}

void CWinBMPw::Finish(ImageInfo& info) {
    const bool withTable = info.bytesPerPixel != 3 || info.indexed;
    const size_t entries = withTable ? kTableEntries : 0;
    // Header, table and four spare bytes, all starting at zero.
    const size_t size = sizeof(BITMAPINFOHEADER) + entries * sizeof(RGBQUAD) + 4;
    block = std::make_unique<unsigned char[]>(size);
    std::memset(block.get(), 0, size);
    bitmapInfo = reinterpret_cast<BITMAPINFO*>(block.get());

    BITMAPINFOHEADER& header = bitmapInfo->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = info.width;
    // Negative: the section is top-down, row 0 at the top. Negated in 64 bits so no height
    // can overflow it.
    header.biHeight = static_cast<LONG>(-static_cast<int64_t>(info.height));
    header.biPlanes = 1;
    header.biBitCount = withTable ? 8 : 24;
    header.biCompression = BI_RGB;
    header.biClrUsed = static_cast<DWORD>(entries);
    if (!withTable) {
        return;
    }

    // Addressed from the block: bmiColors is declared with one entry.
    auto* table = reinterpret_cast<RGBQUAD*>(block.get() + sizeof(BITMAPINFOHEADER));
    if (info.palette == nullptr) {
        for (size_t i = 0; i < kTableEntries; ++i) {
            const auto level = static_cast<BYTE>(i);
            table[i] = RGBQUAD{level, level, level, 0};
        }
        return;
    }
    // The planes hold 256 entries each; a larger count cannot be read from them.
    const size_t used = static_cast<size_t>(std::clamp<int32_t>(info.paletteSize, 0, 256));
    for (size_t i = 0; i < used; ++i) {
        const BYTE blue = info.palette[0][i];
        if (info.bytesPerPixel == 3) {
            table[i] = RGBQUAD{blue, info.palette[1][i], info.palette[2][i], 0};
        } else {
            table[i] = RGBQUAD{blue, blue, blue, 0};
        }
    }
}
