// LoadImageA: BMP files of every depth and both orientations become 24-bit bitmaps with the
// file's pixels; everything else is null.
#include <gtest/gtest.h>

#include <vector>

#include "bitmap_pixels.h"
#include "bmp_file.h"
#include "wingdi.h"

namespace {

using imagetest::Bytes;
using imagetest::Pixels;

HBITMAP load(const std::string& path, UINT flags = LR_LOADFROMFILE) {
    return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags));
}

TEST(LoadImageA, ReadsEveryDepthInBothOrientations) {
    imagetest::TempDir dir;
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        // 4 wide: rows of 24-bit pixels need no padding; 7 wide: every depth pads its rows;
        // 1 wide: a row that is all last pixel.
        for (int width : {1, 4, 7}) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << bitCount << " bpp, " << width << " wide, "
                                                << (topDown ? "top-down" : "bottom-up"));
                const auto colours = bitCount == 1 ? imagetest::Colours::Two
                                     : (bitCount == 4 || bitCount == 16)
                                         ? imagetest::Colours::Sixteen
                                         : imagetest::Colours::Many;
                const Pixels picture = imagetest::testPattern(width, 3, colours);
                const std::string path =
                    dir.write("p.bmp", imagetest::bmpFile(picture, bitCount, topDown));
                HBITMAP bitmap = load(path);
                ASSERT_NE(bitmap, nullptr);

                BITMAP bm{};
                ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
                EXPECT_EQ(bm.bmBitsPixel, 24);
                EXPECT_EQ(bm.bmWidth, picture.width);
                EXPECT_EQ(bm.bmHeight, picture.height);
                // Not asked for a DIB section, so the pixels are reached only through GetDIBits.
                EXPECT_EQ(bm.bmBits, nullptr);
                EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));

                const Pixels got = imagetest::pixelsOf(bitmap);
                EXPECT_EQ(got.width, picture.width);
                EXPECT_EQ(got.height, picture.height);
                EXPECT_EQ(got.data, picture.data);
                EXPECT_TRUE(DeleteObject(bitmap));
            }
        }
    }
}

TEST(LoadImageA, MakesADibSectionWhenAsked) {
    imagetest::TempDir dir;
    const Pixels picture = imagetest::testPattern(2, 2);
    const std::string path = dir.write("p.bmp", imagetest::bmpFile(picture, 24));
    HBITMAP bitmap = load(path, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    ASSERT_NE(ds.dsBm.bmBits, nullptr);
    const auto* top = static_cast<const unsigned char*>(ds.dsBm.bmBits);
    EXPECT_EQ(top[0], picture.at(0, 0).b);
    EXPECT_EQ(top[2], picture.at(0, 0).r);
    DeleteObject(bitmap);
}

Bytes withHeaderField(Bytes file, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        file[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return file;
}

// The file with its information header grown to size bytes (the extra fields zero, so no
// colour masks or colour space), the colour table and pixels moved along with it.
Bytes withHeaderSize(const Bytes& file, uint32_t size) {
    Bytes out(file.begin(), file.begin() + 54);
    out.insert(out.end(), size - 40, 0);
    out.insert(out.end(), file.begin() + 54, file.end());
    const uint32_t offset = out[10] | out[11] << 8 | out[12] << 16 | uint32_t{out[13]} << 24;
    out = withHeaderField(out, 10, offset + size - 40);
    return withHeaderField(out, 14, size);
}

// A 4000 x 4000 file with a 108-byte header, colour masks, 40 bits a pixel and a compression
// value with the top bit set.
Bytes badCompressionV4(const Bytes& good) {
    Bytes file = withHeaderSize(good, 108);
    file = withHeaderField(withHeaderField(file, 18, 4000), 22, 4000);
    file[28] = 40;
    file = withHeaderField(file, 30, 0x80000001u);
    for (size_t mask = 0; mask < 4; ++mask) {
        file = withHeaderField(file, 54 + mask * 4, 0xffu << (8 * mask));
    }
    return file;
}

TEST(LoadImageA, GivesNullForWhatIsNoBmpItCanRead) {
    imagetest::TempDir dir;
    const Bytes good = imagetest::bmpFile(imagetest::testPattern(4, 4), 24);
    Bytes lowerCase = good;
    lowerCase[0] = 'b';
    lowerCase[1] = 'm';
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"just the magic", {'B', 'M'}},
        {"lower-case magic", lowerCase},
        {"header cut short", Bytes(good.begin(), good.begin() + 30)},
        {"a PNG signature", png},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        // 60000 x 60000 at 24 bits: 10 GiB the loader must not try to allocate.
        {"huge dimensions", withHeaderField(withHeaderField(good, 18, 60000), 22, 60000)},
        // Within stb's dimension cap but beyond the 1 GiB a bitmap may have.
        {"over the pixel cap", withHeaderField(withHeaderField(good, 18, 20000), 22, 20000)},
        // 4000 x 4000 claimed by a file of a few bytes: nothing to decode.
        {"pixels missing", withHeaderField(withHeaderField(good, 18, 4000), 22, 4000)},
        {"last row cut short", Bytes(good.begin(), good.end() - 2)},
        {"zero width", withHeaderField(good, 18, 0)},
        {"unknown compression", withHeaderField(good, 30, 9)},
        // With a long header stb would decode this from its colour masks: 16 million pixels
        // of a bit count no size check knows, out of a few hundred bytes.
        {"compression of 2^31 or more", badCompressionV4(good)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(dir.write("bad.bmp", c.bytes)), nullptr);
    }
}

TEST(LoadImageA, AcceptsAFileWithoutTheLastRowsPadding) {
    imagetest::TempDir dir;
    // 5 wide: 15 bytes a row at 24 bits (1 byte of padding), 5 at 8 bits (3 bytes).
    const Pixels picture = imagetest::testPattern(5, 2);
    const struct {
        int bitCount;
        size_t missing;
    } cases[] = {{24, 1}, {8, 1}, {8, 3}};
    for (const auto& [bitCount, missing] : cases) {
        SCOPED_TRACE(testing::Message() << bitCount << " bpp, " << missing << " missing");
        Bytes file = imagetest::bmpFile(picture, bitCount);
        file.resize(file.size() - missing);
        HBITMAP bitmap = load(dir.write("p.bmp", file));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(imagetest::pixelsOf(bitmap).data, picture.data);
        DeleteObject(bitmap);
    }
}

TEST(LoadImageA, ReadsTheLongerInformationHeaders) {
    imagetest::TempDir dir;
    const Pixels picture = imagetest::testPattern(6, 4);
    for (uint32_t headerSize : {56, 108, 124}) {
        for (int bitCount : {8, 24, 32}) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << headerSize << "-byte header, " << bitCount
                                                << " bpp" << (topDown ? ", top-down" : ""));
                const Bytes file =
                    withHeaderSize(imagetest::bmpFile(picture, bitCount, topDown), headerSize);
                HBITMAP bitmap = load(dir.write("p.bmp", file));
                ASSERT_NE(bitmap, nullptr);
                EXPECT_EQ(imagetest::pixelsOf(bitmap).data, picture.data);
                DeleteObject(bitmap);
            }
        }
    }
}

// The file with its colour table cut to its first entries, the pixels moved up after it.
// biClrUsed keeps what it said.
Bytes withTableOf(const Bytes& file, size_t entries) {
    const uint32_t offset = file[10] | file[11] << 8 | file[12] << 16 | uint32_t{file[13]} << 24;
    Bytes out(file.begin(), file.begin() + 54 + entries * 4);
    out.insert(out.end(), file.begin() + offset, file.end());
    return withHeaderField(out, 10, static_cast<uint32_t>(54 + entries * 4));
}

TEST(LoadImageA, SizesTheColourTableByTheGapBeforeThePixels) {
    imagetest::TempDir dir;
    const imagetest::Bgr a{10, 20, 30}, b{40, 50, 60}, black{};
    const Pixels picture{3, 1, {a, b, a}}; // a is entry 0 of the file's table, b entry 1
    for (int bitCount : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bpp");
        const Bytes full = imagetest::bmpFile(picture, bitCount);
        // Two entries are all it takes; with one, b's index is past the table and reads as
        // black, never as whatever memory holds.
        const struct {
            size_t entries;
            std::vector<imagetest::Bgr> want;
        } cases[] = {{2, {a, b, a}}, {1, {a, black, a}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.entries << " entries");
            HBITMAP bitmap = load(dir.write("p.bmp", withTableOf(full, c.entries)));
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(imagetest::pixelsOf(bitmap).data, c.want);
            DeleteObject(bitmap);
        }
    }
}

TEST(LoadImageA, GivesNullForPixelsThatDoNotStartWhereTheyMust) {
    imagetest::TempDir dir;
    const Bytes good24 = imagetest::bmpFile(imagetest::testPattern(4, 2), 24);
    Bytes gap24 = withHeaderField(good24, 10, 58);
    gap24.insert(gap24.begin() + 54, 4, 0);
    const Bytes good8 = imagetest::bmpFile(imagetest::testPattern(4, 2), 8);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"24 bits with a gap after the header", gap24},
        {"24 bits with pixels inside the header", withHeaderField(good24, 10, 50)},
        {"8 bits with no colour table", withHeaderField(good8, 10, 54)},
        // Pixels starting inside the header leave no table to colour them from.
        {"8 bits with pixels inside the header", withHeaderField(good8, 10, 50)},
        {"4 bits with pixels inside the header",
         withHeaderField(
             imagetest::bmpFile(imagetest::testPattern(4, 2, imagetest::Colours::Two), 4), 10, 51)},
        {"8 bits with a table over 256 entries", withHeaderField(good8, 10, 54 + 257 * 4)},
        {"offset beyond 2 GiB", withHeaderField(good24, 10, 0x80000036u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(dir.write("bad.bmp", c.bytes)), nullptr);
    }
}

TEST(LoadImageA, GivesNullForRequestsItDoesNotServe) {
    imagetest::TempDir dir;
    const std::string path =
        dir.write("p.bmp", imagetest::bmpFile(imagetest::testPattern(2, 2), 24));
    EXPECT_EQ(load(dir.path() + "/missing.bmp"), nullptr);
    EXPECT_EQ(load(dir.path()), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), 1, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 8, 8, LR_LOADFROMFILE), nullptr);
}

// A BMP file with the oldest, 12-byte information header: 16-bit width and height, rows
// always bottom-up, colour entries of three bytes (blue, green, red). indices are the
// picture's palette indices top-down (for 24 bits, unused: the pixels are the table's
// colours in that order). extraTableBytes adds bytes after the table that make no entry.
Bytes os2Bmp(int width, int height, int bitCount, const std::vector<imagetest::Bgr>& table,
             const std::vector<int>& indices, size_t extraTableBytes = 0) {
    const size_t tableBytes = (bitCount <= 8 ? table.size() * 3 : 0) + extraTableBytes;
    const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
    const size_t pixelsAt = 14 + 12 + tableBytes;
    Bytes file(pixelsAt + stride * height, 0);
    const auto put16 = [&file](size_t at, unsigned v) {
        file[at] = static_cast<unsigned char>(v);
        file[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    file[0] = 'B';
    file[1] = 'M';
    put16(2, static_cast<unsigned>(file.size()));
    put16(4, static_cast<unsigned>(file.size() >> 16));
    put16(10, static_cast<unsigned>(pixelsAt));
    put16(14, 12);
    put16(18, width);
    put16(20, height);
    put16(22, 1);
    put16(24, bitCount);
    if (bitCount <= 8) {
        for (size_t i = 0; i < table.size(); ++i) {
            file[26 + i * 3] = table[i].b;
            file[26 + i * 3 + 1] = table[i].g;
            file[26 + i * 3 + 2] = table[i].r;
        }
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* row = file.data() + pixelsAt + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int index = indices[static_cast<size_t>(y) * width + x];
            if (bitCount == 24) {
                row[x * 3] = table[index].b;
                row[x * 3 + 1] = table[index].g;
                row[x * 3 + 2] = table[index].r;
            } else {
                const int bit = x * bitCount;
                row[bit / 8] |= static_cast<unsigned char>(index << (8 - bitCount - bit % 8));
            }
        }
    }
    return file;
}

// A table of n distinct colours, none of them black.
std::vector<imagetest::Bgr> distinctColours(size_t n) {
    std::vector<imagetest::Bgr> colours;
    for (size_t i = 0; i < n; ++i) {
        colours.push_back({static_cast<unsigned char>(10 + i), static_cast<unsigned char>(200 - i),
                           static_cast<unsigned char>(3 * i + 1)});
    }
    return colours;
}

TEST(LoadImageA, ReadsTheOldestHeaderWithItsThreeByteColourTable) {
    imagetest::TempDir dir;
    // The pixels use the last four entries of each table: the ones a table sized four entries
    // short would leave to chance. 3 wide, so every depth pads its rows.
    const struct {
        int bitCount;
        size_t entries;
        std::vector<int> indices; // 3 x 2, top-down
    } cases[] = {
        {1, 2, {1, 0, 1, 0, 0, 1}},       {4, 16, {12, 13, 14, 15, 12, 13}},
        {8, 20, {16, 17, 18, 19, 16, 0}}, {8, 256, {252, 253, 254, 255, 7, 252}},
        {24, 6, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bpp, " << c.entries << " entries");
        const auto table = distinctColours(c.entries);
        HBITMAP bitmap = load(dir.write("os2.bmp", os2Bmp(3, 2, c.bitCount, table, c.indices)));
        ASSERT_NE(bitmap, nullptr);
        std::vector<imagetest::Bgr> want;
        for (int index : c.indices) {
            want.push_back(table[index]);
        }
        const Pixels got = imagetest::pixelsOf(bitmap);
        EXPECT_EQ(got.width, 3);
        EXPECT_EQ(got.height, 2);
        EXPECT_EQ(got.data, want);
        DeleteObject(bitmap);
    }
}

TEST(LoadImageA, SizesTheOldestHeadersTableByWholeThreeByteEntries) {
    imagetest::TempDir dir;
    const auto table = distinctColours(3);
    const imagetest::Bgr black{};
    // Two bytes past the third entry make no fourth: index 3 is past the table and black.
    HBITMAP bitmap =
        load(dir.write("os2.bmp", os2Bmp(2, 1, 8, table, {2, 3}, /*extraTableBytes=*/2)));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(imagetest::pixelsOf(bitmap).data, (std::vector<imagetest::Bgr>{table[2], black}));
    DeleteObject(bitmap);

    // No room for a single entry: nothing to colour the pixels from.
    EXPECT_EQ(load(dir.write("none.bmp", os2Bmp(2, 1, 8, {}, {0, 0}))), nullptr);
    EXPECT_EQ(load(dir.write("part.bmp", os2Bmp(2, 1, 4, {}, {0, 0}, 2))), nullptr);
    // Cut inside the pixels.
    Bytes cut = os2Bmp(3, 2, 8, table, {0, 1, 2, 0, 1, 2});
    cut.resize(cut.size() - 5);
    EXPECT_EQ(load(dir.write("cut.bmp", cut)), nullptr);
}

} // namespace
