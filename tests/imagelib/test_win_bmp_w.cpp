// The DIB builder's BITMAPINFO for every layout a read or a write can hand it.
#include <gtest/gtest.h>

#include <vector>

#include "win_bmp_w.h"

namespace {

// Runs the DIB builder on small ImageInfo set-ups and compares the resulting header and colour
// table with expected values. The tests go through build, which calls WriteHeader and then Finish
// and copies the outcome into a Built, so the checks don't depend on the builder, which is gone
// when build returns.
struct Built {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> table;
};

Built build(ImageInfo& info) {
    CWinBMPw builder(info);
    builder.WriteHeader(info);
    builder.Finish(info);
    Built out{builder.bitmapInfo->bmiHeader, {}};
    // The colour table starts right behind the 40-byte header. biClrUsed tells how many entries to
    // copy; 0 leaves the vector empty.
    const auto* table = reinterpret_cast<const RGBQUAD*>(
        reinterpret_cast<const unsigned char*>(builder.bitmapInfo) + sizeof(BITMAPINFOHEADER));
    out.table.assign(table, table + out.header.biClrUsed);
    return out;
}

bool sameEntry(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
}

TEST(CWinBMPw, ThreeBytePixelsGetA24BitTopDownHeaderWithoutTable) {
    ImageInfo info;
    info.width = 7;
    info.height = 10;
    const Built b = build(info);
    EXPECT_EQ(b.header.biSize, 40u);
    EXPECT_EQ(b.header.biWidth, 7);
    // A negative height marks a DIB whose first row is the top one.
    EXPECT_EQ(b.header.biHeight, -10);
    EXPECT_EQ(b.header.biPlanes, 1);
    EXPECT_EQ(b.header.biBitCount, 24);
    EXPECT_EQ(b.header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(b.header.biSizeImage, 0u);
    EXPECT_EQ(b.header.biClrUsed, 0u);
    EXPECT_EQ(b.header.biClrImportant, 0u);
    // The OR is 0 only when both resolutions are 0.
    EXPECT_EQ(b.header.biXPelsPerMeter | b.header.biYPelsPerMeter, 0);
}

TEST(CWinBMPw, OneBytePixelsGetTheGreyRamp) {
    ImageInfo info;
    info.width = 3;
    info.height = 2;
    info.bytesPerPixel = 1;
    const Built b = build(info);
    EXPECT_EQ(b.header.biBitCount, 8);
    EXPECT_EQ(b.header.biHeight, -2);
    // A shorter table must stop the test here, because the loop indexes all 256 entries.
    ASSERT_EQ(b.table.size(), 256u);
    for (unsigned i = 0; i < 256; ++i) {
        const auto level = static_cast<BYTE>(i);
        ASSERT_TRUE(sameEntry(b.table[i], RGBQUAD{level, level, level, 0})) << i;
    }
}

TEST(CWinBMPw, PaletteFillsItsEntriesAndZeroesTheRest) {
    // Each plane is shifted by one from the one before, so swapped channels show up: entry 3 is
    // blue 3, green 4, red 5. The bytes wrap at the end, so entry 255 is 255, 0, 1.
    unsigned char store[768] = {};
    unsigned char* planes[3] = {store, store + 256, store + 512};
    for (int i = 0; i < 256; ++i) {
        store[i] = static_cast<unsigned char>(i);           // blue
        store[256 + i] = static_cast<unsigned char>(i + 1); // green
        store[512 + i] = static_cast<unsigned char>(i + 2); // red
    }
    struct Case {
        const char* name;
        int32_t bytesPerPixel;
        bool indexed;
        int32_t paletteSize;
        // The number of leading entries that must come from the palette; those from there to 255
        // must be zero.
        size_t filled;
        bool colour;
    } cases[] = {
        {"indexed colour", 3, true, 4, 4, true},
        {"grey with palette", 1, false, 5, 5, false},
        {"no entries", 3, true, 0, 0, true},
        {"full palette", 3, true, 256, 256, true},
        // More entries than the planes hold: only what the planes hold.
        {"oversized count", 3, true, 100000, 256, true},
        {"negative count", 1, false, -3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        info.width = 2;
        info.height = 2;
        info.bytesPerPixel = c.bytesPerPixel;
        info.indexed = c.indexed;
        info.paletteSize = c.paletteSize;
        info.palette = planes;
        const Built b = build(info);
        // An indexed picture gets 8 bits even where bytesPerPixel is 3.
        EXPECT_EQ(b.header.biBitCount, 8);
        ASSERT_EQ(b.table.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const auto blue = static_cast<BYTE>(i);
            RGBQUAD want{0, 0, 0, 0};
            if (i < c.filled) {
                // Without colour, the first plane supplies all three channels: entry 4 is 4, 4, 4,
                // although the green plane holds 5 there.
                want = c.colour
                           ? RGBQUAD{blue, static_cast<BYTE>(i + 1), static_cast<BYTE>(i + 2), 0}
                           : RGBQUAD{blue, blue, blue, 0};
            }
            ASSERT_TRUE(sameEntry(b.table[i], want)) << "entry " << i;
        }
    }
}

} // namespace
