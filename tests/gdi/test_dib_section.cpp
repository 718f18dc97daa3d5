// DIB sections: what is refused, what GetObjectA reports, and GetDIBits reading every
// layout back in both orientations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap_pixels.h"
#include "wingdi.h"

namespace {

// Exercises DIB section creation, description, readback and release, with small sections whose
// right answers can be worked out by hand. Info supplies the header and colour table, create hands
// them to CreateDIBSection, and the readback tests write known bytes straight into the section's
// memory before asking GetDIBits for them. Writing without the API means a mistake in reading
// cannot be hidden by a matching one in writing. Expected pixels come from the constants or
// formula that filled the section, and handle counts are compared with a count taken inside the
// same test, so the tests need no order among themselves.
struct Info {
    BITMAPINFOHEADER header{};
    // Must directly follow the 40-byte header, since that is where a reader of BITMAPINFO looks
    // for bmiColors. Entries not set stay black.
    RGBQUAD colors[256]{};

    Info(LONG width, LONG height, WORD bitCount) {
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = bitCount;
        header.biCompression = BI_RGB;
    }
    // The pointer is good only while this Info lives. A temporary passed to create lasts until the
    // full expression ends, which covers the call.
    const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

HBITMAP create(const Info& info, void** bits) {
    return CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, bits, nullptr, 0);
}

// A row of 16384 pixels at 32 bits is 65536 bytes, so 16385 rows come to 1 GiB plus one row. A
// width of 0x7fffffff at 4 bytes a pixel is 2^33 - 4 bytes, which 32-bit arithmetic would cut to a
// different size. INT32_MIN has no positive counterpart in 32 bits, so its height cannot simply be
// negated.
TEST(CreateDIBSection, RefusesWhatItCannotOrWillNotAllocate) {
    struct Case {
        const char* name;
        LONG width, height;
        WORD bitCount;
    } cases[] = {
        {"zero width", 0, 10, 24},
        {"zero height", 10, 0, 24},
        {"negative width", -4, 10, 24},
        {"just over 1 GiB", 16384, 16385, 32},
        {"just over 1 GiB top-down", 16384, -16385, 32},
        {"width that wraps 32 bits", 0x7fffffff, 2, 32},
        {"most negative height", 1, INT32_MIN, 8},
        {"largest both", INT32_MAX, INT32_MAX, 24},
        {"unsupported bit count", 4, 4, 16},
        {"no bits per pixel", 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null so that the check below proves the refused call wrote null, rather than
        // left the variable alone.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(create(Info(c.width, c.height, c.bitCount), &bits), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(CreateDIBSection, RefusesBadHeadersAndOptions) {
    // A header that is fine by itself, so each refusal below comes from the one thing changed.
    Info info(4, 4, 24);
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // Usage 1 means the table holds palette indices instead of RGB colours.
    EXPECT_EQ(CreateDIBSection(nullptr, info.get(), 1, &bits, nullptr, 0), nullptr);
    int mapping = 0;
    // A non-null section handle asks for memory from a file mapping, and is refused whatever it
    // points to.
    EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, &mapping, 0), nullptr);
    Info compressed = info;
    compressed.header.biCompression = 3;
    EXPECT_EQ(create(compressed, &bits), nullptr);
    Info shortHeader = info;
    shortHeader.header.biSize = 12;
    EXPECT_EQ(create(shortHeader, &bits), nullptr);
    Info bigTable(4, 4, 8);
    // An 8-bit index reaches 256 entries, so 257 is the first count that is too large.
    bigTable.header.biClrUsed = 257;
    EXPECT_EQ(create(bigTable, &bits), nullptr);
}

TEST(CreateDIBSection, AcceptsExactlyOneGiB) {
    void* bits = nullptr;
    // 16384 x 4 bytes x 16384 rows is exactly 2^30, the largest size accepted. One more row is
    // refused in the first test.
    HBITMAP bitmap = create(Info(16384, -16384, 32), &bits);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    static_cast<unsigned char*>(bits)[(1u << 30) - 1] = 7; // the last byte is ours
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GetObjectA, DescribesSectionsAndRefusesUnknownHandles) {
    // Counts are compared with this starting value, as other objects may already exist in the
    // process.
    const DWORD before = GetGuiResources(nullptr, GR_GDIOBJECTS);
    void* bits = nullptr;
    HBITMAP bitmap = create(Info(5, -3, 24), &bits);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), before + 1);
    // With no buffer, the call returns the size that a full description needs.
    EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), static_cast<int>(sizeof(DIBSECTION)));

    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    // The BITMAP part gives the height without its sign, while the header part below keeps the -3
    // that marks top-down rows.
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    // 5 pixels x 3 bytes is 15, rounded up to a multiple of 4. Three such rows make the 48 bytes
    // of biSizeImage.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmPlanes, 1);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);

    BITMAP bm{};
    // A buffer of BITMAP size gets just that leading part, and one byte less gets nothing.
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, 16);
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm - 1, &bm), 0);

    // The memory of a new section starts at zero.
    const auto* bytes = static_cast<const unsigned char*>(bits);
    EXPECT_TRUE(std::all_of(bytes, bytes + 48, [](unsigned char b) { return b == 0; }));

    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), before);
    // The handle is stale from here on: describing it or deleting it again must fail, not touch
    // freed memory.
    EXPECT_EQ(GetObjectA(bitmap, sizeof ds, &ds), 0);
    EXPECT_FALSE(DeleteObject(bitmap));

    // The address of a local is a plausible pointer that was never a GDI handle.
    int foreign = 0;
    EXPECT_EQ(GetObjectA(&foreign, sizeof ds, &ds), 0);
    EXPECT_EQ(GetObjectA(nullptr, sizeof ds, &ds), 0);
    EXPECT_FALSE(DeleteObject(&foreign));
    // A device context is a valid handle of another kind, and DeleteObject must not take it for a
    // bitmap.
    EXPECT_FALSE(DeleteObject(GetDC(nullptr)));
}

TEST(GetDIBits, FormatQueryDescribesTheBitmap) {
    void* bits = nullptr;
    HBITMAP bitmap = create(Info(3, -7, 8), &bits);
    ASSERT_NE(bitmap, nullptr);
    const BITMAPINFOHEADER format = imagetest::formatOf(bitmap);
    EXPECT_EQ(format.biWidth, 3);
    // The section was made with height -7, but the query reports it as positive.
    EXPECT_EQ(format.biHeight, 7);
    EXPECT_EQ(format.biBitCount, 8);
    EXPECT_EQ(format.biCompression, static_cast<DWORD>(BI_RGB));
    // A row of 3 one-byte pixels pads to 4 bytes, and 4 x 7 is 28.
    EXPECT_EQ(format.biSizeImage, 28u);
    DeleteObject(bitmap);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The bitmap was deleted just above, so the query has nothing to describe and returns 0.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
}

// A 3x2 picture, row 0 on top: values that tell every pixel and channel apart.
const unsigned char kTop[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
// Triples are in blue, green, red order, the order of both RGBQUAD and pixel bytes, so the same
// values serve as table entries and as pixels.
const unsigned char kBottom[3][3] = {{11, 12, 13}, {14, 15, 16}, {17, 18, 19}};

// Fills a 3x2 section of the given layout with kTop / kBottom in picture order.
HBITMAP makePicture(WORD bitCount, bool topDown) {
    Info info(3, topDown ? -2 : 2, bitCount);
    // Entries 0 to 2 hold the top row and 3 to 5 the bottom one, matching the index y * 3 + x
    // written below for 8 bits.
    for (int i = 0; i < 3; ++i) {
        info.colors[i] = RGBQUAD{kTop[i][0], kTop[i][1], kTop[i][2], 0};
        info.colors[i + 3] = RGBQUAD{kBottom[i][0], kBottom[i][1], kBottom[i][2], 0};
    }
    void* bits = nullptr;
    HBITMAP bitmap = create(info, &bits);
    if (bitmap == nullptr) {
        return nullptr;
    }
    // Rows end on a 4-byte boundary: 3 bytes become 4 at 8 bits, 9 become 12 at 24 bits, and 12
    // stay 12 at 32 bits.
    const size_t stride = (3 * bitCount / 8 + 3) & ~3u;
    for (int y = 0; y < 2; ++y) {
        // Bottom-up memory begins with the picture's bottom row, so y = 0 goes to the second row
        // there.
        unsigned char* row = static_cast<unsigned char*>(bits) + (topDown ? y : 1 - y) * stride;
        for (int x = 0; x < 3; ++x) {
            const unsigned char* c = y == 0 ? kTop[x] : kBottom[x];
            if (bitCount == 8) {
                row[x] = static_cast<unsigned char>(y * 3 + x);
            } else {
                std::memcpy(row + x * (bitCount / 8), c, 3);
            }
        }
    }
    return bitmap;
}

TEST(GetDIBits, ConvertsEveryLayoutToBothOrientations) {
    for (WORD bitCount : {8, 24, 32}) {
        for (bool sourceTopDown : {true, false}) {
            for (WORD outBits : {24, 32}) {
                for (bool outTopDown : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << bitCount << "-bit "
                                 << (sourceTopDown ? "top-down" : "bottom-up") << " to " << outBits
                                 << "-bit " << (outTopDown ? "top-down" : "bottom-up"));
                    HBITMAP bitmap = makePicture(bitCount, sourceTopDown);
                    ASSERT_NE(bitmap, nullptr);
                    BITMAPINFO info{};
                    info.bmiHeader = Info(3, outTopDown ? -2 : 2, outBits).header;
                    const size_t stride = 12; // 9 bytes padded, or 3 x 4
                    // The 0xAA fill makes a byte that GetDIBits failed to write differ from the
                    // zeros expected in padding.
                    std::vector<unsigned char> out(stride * 2, 0xAA);
                    ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 2, out.data(), &info, DIB_RGB_COLORS),
                              2);
                    // Info leaves this field zero, so the 24 (two rows of 12 bytes) was filled in
                    // by the call.
                    EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
                    for (int line = 0; line < 2; ++line) {
                        const int y = outTopDown ? line : 1 - line;
                        const unsigned char* row = out.data() + line * stride;
                        for (int x = 0; x < 3; ++x) {
                            const unsigned char* want = y == 0 ? kTop[x] : kBottom[x];
                            const unsigned char* got = row + x * (outBits / 8);
                            EXPECT_EQ(std::vector<unsigned char>(got, got + 3),
                                      std::vector<unsigned char>(want, want + 3))
                                << "pixel " << x << "," << y;
                        }
                        if (outBits == 24) {
                            EXPECT_EQ(row[9] | row[10] | row[11], 0) << "padding";
                        } else {
                            EXPECT_EQ(row[3] | row[7] | row[11], 0) << "reserved bytes";
                        }
                    }
                    DeleteObject(bitmap);
                }
            }
        }
    }
}

// Rows of every width class: one pixel, 24-bit rows with no padding (4), padded rows (5).
// The buffer is exactly as long as the rows, so a store past the last pixel shows under
// the address sanitizer, and each pixel's value tells it apart from its neighbours.
TEST(GetDIBits, FillsExactlySizedBuffersAtEveryWidth) {
    for (WORD bitCount : {8, 24, 32}) {
        for (LONG width : {1, 4, 5}) {
            for (WORD outBits : {24, 32}) {
                SCOPED_TRACE(testing::Message()
                             << bitCount << "-bit, " << width << " wide, to " << outBits << "-bit");
                const LONG height = 2;
                Info info(width, -height, bitCount);
                for (int i = 0; i < 256; ++i) {
                    // The reserved byte is 77 so that copying a whole table entry into a 32-bit
                    // pixel would show in the check for zero.
                    info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i + 100),
                                             static_cast<BYTE>(255 - i), 77};
                }
                void* bits = nullptr;
                HBITMAP bitmap = create(info, &bits);
                ASSERT_NE(bitmap, nullptr);
                const size_t inPixel = bitCount / 8;
                const size_t inStride = (width * inPixel + 3) & ~size_t{3};
                // Serves as both the pixel to write and the one to expect. The largest i is (1 * 5
                // + 4) * 7 + 1 = 64, so no index repeats or overflows a byte; that pixel is 64,
                // 164, 191. At 8 bits only i is stored, and the table above turns it into the same
                // triple.
                auto want = [&](LONG x, LONG y) {
                    const int i = static_cast<int>(y * width + x) * 7 + 1;
                    return std::vector<unsigned char>{static_cast<unsigned char>(i),
                                                      static_cast<unsigned char>(i + 100),
                                                      static_cast<unsigned char>(255 - i)};
                };
                for (LONG y = 0; y < height; ++y) {
                    auto* row = static_cast<unsigned char*>(bits) + y * inStride;
                    for (LONG x = 0; x < width; ++x) {
                        if (bitCount == 8) {
                            row[x] = static_cast<unsigned char>(want(x, y)[0]);
                        } else {
                            std::memcpy(row + x * inPixel, want(x, y).data(), 3);
                            if (bitCount == 32) {
                                // Junk in the source's fourth byte must not reach the output,
                                // where that byte is expected to be 0.
                                row[x * 4 + 3] = 0xEE;
                            }
                        }
                    }
                }
                BITMAPINFO request{};
                request.bmiHeader = Info(width, -height, outBits).header;
                const size_t outPixel = outBits / 8;
                const size_t outStride = (width * outPixel + 3) & ~size_t{3};
                std::vector<unsigned char> out(outStride * height, 0xAA);
                ASSERT_EQ(
                    GetDIBits(nullptr, bitmap, 0, height, out.data(), &request, DIB_RGB_COLORS),
                    height);
                for (LONG y = 0; y < height; ++y) {
                    const unsigned char* row = out.data() + y * outStride;
                    for (LONG x = 0; x < width; ++x) {
                        const unsigned char* got = row + x * outPixel;
                        EXPECT_EQ(std::vector<unsigned char>(got, got + 3), want(x, y))
                            << "pixel " << x << "," << y;
                        if (outBits == 32) {
                            EXPECT_EQ(got[3], 0) << "reserved byte of " << x << "," << y;
                        }
                    }
                    // Runs only for 24-bit output: 5 pixels take 15 bytes of 16, so one byte is
                    // checked, while 4 pixels fill their 12.
                    for (size_t pad = width * outPixel; pad < outStride; ++pad) {
                        EXPECT_EQ(row[pad], 0) << "padding of row " << y;
                    }
                }
                DeleteObject(bitmap);
            }
        }
    }
}

TEST(GetDIBits, CopiesOnlyTheLinesAskedFor) {
    HBITMAP bitmap = makePicture(24, true);
    ASSERT_NE(bitmap, nullptr);
    BITMAPINFO info{};
    info.bmiHeader = Info(3, -2, 24).header;
    std::vector<unsigned char> out(24, 0xAA);
    // Line 1 of a top-down request is the bottom row; it lands at the start of the buffer.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 1, 5, out.data(), &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(out[0], kBottom[0][0]);
    EXPECT_EQ(out[12], 0xAA);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 2, 1, out.data(), &info, DIB_RGB_COLORS), 0);
    DeleteObject(bitmap);
}

TEST(GetDIBits, RefusesRequestsThatDoNotDescribeTheBitmap) {
    HBITMAP bitmap = makePicture(24, true);
    ASSERT_NE(bitmap, nullptr);
    // Larger than the rows of every case below, so a refusal cannot be put down to lack of room.
    std::vector<unsigned char> out(1024);
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        UINT usage;
    } cases[] = {
        {"wider", Info(4, -2, 24).header, DIB_RGB_COLORS},
        {"taller", Info(3, 3, 24).header, DIB_RGB_COLORS},
        {"8-bit output", Info(3, 2, 8).header, DIB_RGB_COLORS},
        {"palette indices", Info(3, 2, 24).header, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO info{};
        info.bmiHeader = c.header;
        // Positive heights are not the reason for refusal here, as bottom-up requests of the right
        // size succeed in the conversion test.
        EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 2, out.data(), &info, c.usage), 0);
    }
    DeleteObject(bitmap);
}

TEST(DeviceContext, ScreenContextComesAndGoes) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    int other = 0;
    // Releasing something that is no device context returns 0, where a real release returns 1.
    EXPECT_EQ(ReleaseDC(nullptr, reinterpret_cast<HDC>(&other)), 0);
    EXPECT_TRUE(GdiFlush());
}

} // namespace
