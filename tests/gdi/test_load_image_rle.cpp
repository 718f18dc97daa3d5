// LoadImageA on run-length BMP files (BI_RLE8, BI_RLE4): ImageMagick's files and its own decode
// of them, each escape and each kind of damage by hand, refused headers, and a few thousand
// damaged files in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap_pixels.h"
#include "rle_files.h"
#include "wingdi.h"

namespace {

using rletest::Bgr;
using rletest::Bytes;
using rletest::IndexedPicture;
using rletest::kRle4;
using rletest::kRle8;
using rletest::Pixels;

HBITMAP load(const std::string& path) {
    return static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// The loader's pixels of the file, or an empty picture when it gives null.
Pixels loadedPixels(const std::string& path) {
    HBITMAP bitmap = load(path);
    if (bitmap == nullptr) {
        return {};
    }
    Pixels got = imagetest::pixelsOf(bitmap);
    DeleteObject(bitmap);
    return got;
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Sizes with odd widths (rows that need padding, runs that end mid-word) and odd heights;
// 300 wide for runs longer than one count byte holds.
const struct {
    int32_t width, height;
} kSizes[] = {{1, 1}, {1, 5}, {3, 3}, {7, 5}, {33, 7}, {300, 9}};

// ImageMagick's picture sources: rows of one colour, columns of one colour, smooth shapes and
// noise.
const char* const kSources[][2] = {
    {"vertical gradient", "gradient:red-blue"},
    {"horizontal gradient", "gradient:yellow-navy -rotate 90"},
    {"plasma", "plasma:fractal"},
    {"noise", "xc:gray50 +noise Random"},
};

// Makes the picture with ImageMagick as a plain palette BMP of at most colours colours,
// plain.bmp in dir, and with runLength, the same picture as rle.bmp beside it. (Left to
// itself, ImageMagick writes a palette of more than 16 colours run-length.)
void magickBmps(const imagetest::TempDir& dir, int32_t width, int32_t height,
                const std::string& source, const std::string& colours, bool runLength) {
    std::vector<std::string> args{"-size", sizeText(width, height), "-seed", "7"};
    // A source may be a generator followed by options.
    for (size_t start = 0; start < source.size();) {
        const size_t end = std::min(source.find(' ', start), source.size());
        args.push_back(source.substr(start, end - start));
        start = end + 1;
    }
    // The size again, as a rotation swaps it.
    args.insert(args.end(),
                {"-resize", sizeText(width, height) + "!", "-colors", colours, "-type", "palette",
                 "-compress", "None", "-write", "BMP3:" + dir.path() + "/plain.bmp"});
    if (runLength) {
        args.insert(args.end(), {"-compress", "RLE", "BMP3:" + dir.path() + "/rle.bmp"});
    } else {
        args.push_back("null:");
    }
    ASSERT_TRUE(rletest::convert(args));
}

// ImageMagick writes each row's padding too, as a run past the row's end, which the loader
// must drop. The picture is what ImageMagick decodes from the same picture written plain; its
// decode of the run-length file must agree, but for rows 1 and 2 pixels wide, where its reader
// lets those padding runs spill into the rows above.
TEST(LoadImageARle, MatchesImageMagicksDecodeOfItsRle8Files) {
    imagetest::TempDir dir;
    const std::string path = dir.path() + "/rle.bmp";
    for (const auto& [name, source] : kSources) {
        for (const auto& [width, height] : kSizes) {
            SCOPED_TRACE(testing::Message() << name << ", " << sizeText(width, height));
            magickBmps(dir, width, height, source, "256", /*runLength=*/true);
            // ImageMagick writes run-length files at 8 bits only.
            const Bytes file = rletest::readFile(path);
            ASSERT_EQ(rletest::field16(file, 28), 8u);
            ASSERT_EQ(rletest::field32(file, 30), kRle8);
            const rletest::MagickRead rle = rletest::magickRead(path, width, height);
            ASSERT_EQ(rle.compression, "RLE");

            const Pixels want =
                rletest::magickRead(dir.path() + "/plain.bmp", width, height).pixels;
            ASSERT_EQ(want.width, width);
            EXPECT_EQ(loadedPixels(path).data, want.data);
            if (width > 2) {
                EXPECT_EQ(rle.pixels.data, want.data);
            }
        }
    }
}

// ImageMagick writes no BI_RLE4 file, so its plain 1-, 4- and 8-bit files are encoded here,
// with deltas or without; ImageMagick decodes the result as the second opinion, and both must
// give the picture back.
TEST(LoadImageARle, MatchesImageMagicksDecodeOfEncodedPictures) {
    imagetest::TempDir dir;
    for (const auto& [name, source] : kSources) {
        for (const auto& [width, height] : kSizes) {
            for (const uint32_t compression : {kRle4, kRle8}) {
                magickBmps(dir, width, height, source, compression == kRle4 ? "16" : "256",
                           /*runLength=*/false);
                IndexedPicture picture =
                    rletest::plainPalettePicture(rletest::readFile(dir.path() + "/plain.bmp"));
                for (const bool sparse : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << name << ", " << sizeText(width, height) << ", "
                                 << (compression == kRle4 ? "RLE4" : "RLE8")
                                 << (sparse ? ", index 0 skipped" : ""));
                    if (sparse) {
                        // Stretches of index 0 within rows and whole rows of it, for the
                        // deltas, ends of line and early end to skip.
                        for (int32_t y = 0; y < height; ++y) {
                            for (int32_t x = 0; x < width; ++x) {
                                if (y % 4 == 1 || (x / 5 + y) % 3 == 0) {
                                    picture.indices[static_cast<size_t>(y) * width + x] = 0;
                                }
                            }
                        }
                    }
                    Bytes stream = rletest::encodeRle(picture, compression, /*skipZeros=*/sparse);
                    // ImageMagick's reader calls a file cut short when an end of bitmap in
                    // mid-row is its last two bytes; slack after the end, which readers
                    // ignore, keeps it reading.
                    stream.insert(stream.end(), {0, 0});
                    const std::string path =
                        dir.write("encoded.bmp", rletest::rleFile(width, height, compression,
                                                                  picture.table, stream));
                    const rletest::MagickRead magick = rletest::magickRead(path, width, height);
                    EXPECT_EQ(magick.compression, "RLE");
                    const Pixels want = picture.colours();
                    EXPECT_EQ(magick.pixels.data, want.data);
                    EXPECT_EQ(loadedPixels(path).data, want.data);
                }
            }
        }
    }
}

// Sixteen colours, none black and no two alike, so index 0 and black both show.
std::vector<Bgr> sixteenColours() {
    std::vector<Bgr> table;
    for (unsigned i = 0; i < 16; ++i) {
        table.push_back({static_cast<unsigned char>(20 + 10 * i),
                         static_cast<unsigned char>(200 - i),
                         static_cast<unsigned char>(7 * i + 3)});
    }
    return table;
}

// A hand-made stream and the picture it must give. The stream is hex bytes; the picture is
// its indices top-down, rows split by '/' (the stream's first row is the bottom one); 99 is
// past the table, so black.
struct StreamCase {
    const char* name;
    uint32_t compression;
    int32_t width, height;
    const char* stream;
    const char* want;
};

std::vector<unsigned> numbersIn(const char* text, int base) {
    std::vector<unsigned> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != "/") {
            out.push_back(static_cast<unsigned>(std::stoul(word, nullptr, base)));
        }
    }
    return out;
}

void expectStreamCases(const std::vector<StreamCase>& cases) {
    imagetest::TempDir dir;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedPicture want{c.width, c.height, sixteenColours(), {}};
        for (unsigned i : numbersIn(c.want, 10)) {
            want.indices.push_back(static_cast<unsigned char>(i));
        }
        ASSERT_EQ(want.indices.size(), static_cast<size_t>(c.width) * c.height);
        Bytes stream;
        for (unsigned b : numbersIn(c.stream, 16)) {
            stream.push_back(static_cast<unsigned char>(b));
        }
        const std::string path = dir.write(
            "case.bmp", rletest::rleFile(c.width, c.height, c.compression, want.table, stream));
        const Pixels got = loadedPixels(path);
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        EXPECT_EQ(got.data, want.colours().data);
    }
}

TEST(LoadImageARle, DrawsEachEscapeOfAnRle8Stream) {
    expectStreamCases({
        {"encoded runs", kRle8, 4, 3, "01 04 03 05 00 00  02 02 02 03 00 00  04 01 00 01",
         "1 1 1 1 / 2 2 3 3 / 4 5 5 5"},
        // An odd run is followed by a byte of padding, an even one is not: reading either
        // wrongly puts the stream out of step.
        {"absolute runs with and without padding", kRle8, 4, 3,
         "00 03 01 02 03 00 01 04 00 00  00 04 05 06 07 08 00 00  00 03 09 0a 0b 00 00 01",
         "9 10 11 0 / 5 6 7 8 / 1 2 3 4"},
        {"an end of line leaves the rest of its row at index 0", kRle8, 4, 3,
         "02 05 00 00  01 06 00 00  00 00  00 01", "0 0 0 0 / 6 0 0 0 / 5 5 0 0"},
        {"an end of bitmap leaves the rest at index 0, whatever follows", kRle8, 4, 3,
         "04 07 00 01 04 08 00 00 04 08", "0 0 0 0 / 0 0 0 0 / 7 7 7 7"},
        {"a delta along the row", kRle8, 4, 2, "01 01 00 02 02 00 01 02 00 01",
         "0 0 0 0 / 1 0 0 2"},
        {"a delta up keeps the column; the end of line after it starts the next row", kRle8, 4, 3,
         "01 01 00 02 02 01 01 02 00 00  01 03 00 01", "3 0 0 0 / 0 0 0 2 / 1 0 0 0"},
        {"a delta over a whole row", kRle8, 2, 3, "02 01 00 00 00 02 00 01 01 03",
         "3 0 / 0 0 / 1 1"},
        {"a stream without an end of bitmap", kRle8, 2, 2, "02 01 00 00 02 02", "2 2 / 1 1"},
        {"indices past the colour table are black", kRle8, 3, 1, "02 63 01 0f", "99 99 15"},
    });
}

TEST(LoadImageARle, DrawsEachEscapeOfAnRle4Stream) {
    expectStreamCases({
        {"an encoded run takes its two indices in turn, high half first", kRle4, 5, 2,
         "05 12 00 00  03 34 00 01", "3 4 3 0 0 / 1 2 1 2 1"},
        {"each encoded run starts again on the high half", kRle4, 5, 1, "01 12 01 34 03 56",
         "1 3 5 6 5"},
        // 3 pixels fill 2 bytes, so no padding; 5 fill 3, and a byte of padding follows.
        {"absolute runs with and without padding", kRle4, 5, 2,
         "00 03 12 30 02 44 00 00  00 05 56 78 9a 00 00 01", "5 6 7 8 9 / 1 2 3 4 4"},
        {"a delta up and along", kRle4, 5, 2, "01 10 00 02 02 01 02 23", "0 0 0 2 3 / 1 0 0 0 0"},
        {"an end of line and an early end of bitmap", kRle4, 3, 3, "01 f0 00 00  02 ee 00 01",
         "0 0 0 / 14 14 0 / 15 0 0"},
    });
}

// Damage is clipped to the picture and never wraps: what a well-formed stream would draw
// elsewhere does not appear there.
TEST(LoadImageARle, ClipsDamagedStreams) {
    expectStreamCases({
        {"an encoded run past the row's end", kRle8, 4, 2, "06 01 00 00  02 02 00 01",
         "2 2 0 0 / 1 1 1 1"},
        {"an encoded run past the row's end, without an end of line", kRle8, 4, 2,
         "06 01 02 02 00 01", "0 0 0 0 / 1 1 1 1"},
        {"an absolute run past the row's end: its bytes are still skipped", kRle8, 4, 2,
         "00 05 01 02 03 04 05 00 00 00  01 06 00 01", "6 0 0 0 / 1 2 3 4"},
        {"a delta past the right edge drops the row's later pixels", kRle8, 4, 2,
         "01 01 00 02 09 00 02 02 00 00  01 03 00 01", "3 0 0 0 / 1 0 0 0"},
        {"a delta past the top ends the picture", kRle8, 4, 3, "04 01 00 02 00 05 04 02",
         "0 0 0 0 / 0 0 0 0 / 1 1 1 1"},
        {"ends of line past the top end the picture", kRle8, 2, 2, "00 00 00 00 00 00 02 05",
         "0 0 / 0 0"},
        {"an RLE4 run past the row's end", kRle4, 5, 2, "07 12 00 00  01 30 00 01",
         "3 0 0 0 0 / 1 2 1 2 1"},
        {"an RLE4 absolute run past the row's end: its bytes are still skipped", kRle4, 5, 2,
         "00 07 12 34 56 70 00 00  01 80 00 01", "8 0 0 0 0 / 1 2 3 4 5"},
    });
}

// A stream cut short gives what it drew, the rest index 0.
TEST(LoadImageARle, KeepsWhatAStreamCutShortDrew) {
    expectStreamCases({
        {"cut after a count", kRle8, 4, 2, "04 01 00 00  03", "0 0 0 0 / 1 1 1 1"},
        {"cut inside an absolute run", kRle8, 4, 2, "04 01 00 00  00 04 05 06",
         "5 6 0 0 / 1 1 1 1"},
        {"cut before an absolute run's padding", kRle8, 4, 1, "00 03 01 02 03", "1 2 3 0"},
        {"cut inside a delta", kRle8, 4, 2, "01 01 00 02 01", "0 0 0 0 / 1 0 0 0"},
        {"cut after an escape byte", kRle8, 4, 1, "02 05 00", "5 5 0 0"},
        {"cut inside an RLE4 absolute run", kRle4, 5, 1, "00 05 12 34", "1 2 3 4 0"},
        {"a single byte of stream", kRle8, 2, 1, "02", "0 0"},
    });
}

TEST(LoadImageARle, ReadsTheStreamToItsEndWhateverTheImageSizeSays) {
    imagetest::TempDir dir;
    const IndexedPicture picture{3, 2, sixteenColours(), {1, 2, 3, 4, 5, 6}};
    const Bytes good =
        rletest::rleFile(3, 2, kRle8, picture.table, rletest::encodeRle(picture, kRle8));
    for (const uint32_t sizeImage : {0u, 2u, 1000000u}) {
        SCOPED_TRACE(sizeImage);
        Bytes file = good;
        rletest::setField32(file, 34, sizeImage);
        EXPECT_EQ(loadedPixels(dir.write("p.bmp", file)).data, picture.colours().data);
    }
}

// The file with its information header grown to size bytes (the extra fields zero), the
// colour table and stream moved along with it.
Bytes withHeaderSize(const Bytes& file, uint32_t size) {
    Bytes out(file.begin(), file.begin() + 54);
    out.insert(out.end(), size - 40, 0);
    out.insert(out.end(), file.begin() + 54, file.end());
    rletest::setField32(out, 10, rletest::field32(file, 10) + size - 40);
    rletest::setField32(out, 14, size);
    return out;
}

TEST(LoadImageARle, ReadsTheLongerInformationHeadersAndDibSections) {
    imagetest::TempDir dir;
    const IndexedPicture picture{
        5, 3, sixteenColours(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    for (const uint32_t compression : {kRle8, kRle4}) {
        const Bytes file = rletest::rleFile(5, 3, compression, picture.table,
                                            rletest::encodeRle(picture, compression));
        for (uint32_t headerSize : {56, 108, 124}) {
            SCOPED_TRACE(testing::Message() << compression << ", " << headerSize);
            EXPECT_EQ(loadedPixels(dir.write("p.bmp", withHeaderSize(file, headerSize))).data,
                      picture.colours().data);
        }
        const std::string path = dir.write("p.bmp", file);
        HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                         LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        ASSERT_NE(bitmap, nullptr);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        ASSERT_NE(ds.dsBm.bmBits, nullptr);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
        // Top-down rows, blue first.
        const auto* top = static_cast<const unsigned char*>(ds.dsBm.bmBits);
        EXPECT_EQ(top[0], picture.table[1].b);
        EXPECT_EQ(top[2], picture.table[1].r);
        EXPECT_EQ(imagetest::pixelsOf(bitmap).data, picture.colours().data);
        DeleteObject(bitmap);
    }
}

TEST(LoadImageARle, GivesNullForWhatWindowsRefuses) {
    imagetest::TempDir dir;
    const auto table = sixteenColours();
    const Bytes stream{0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01};
    const Bytes rle8 = rletest::rleFile(2, 2, kRle8, table, stream);
    const Bytes rle4 = rletest::rleFile(2, 2, kRle4, table, stream);
    const auto with = [](Bytes file, size_t at, uint32_t value, bool wide = true) {
        wide ? rletest::setField32(file, at, value) : rletest::setField16(file, at, value);
        return file;
    };
    const Bytes noTable = rletest::rleFile(2, 2, kRle8, {}, stream);
    const Bytes noStream(rle8.begin(), rle8.end() - static_cast<std::ptrdiff_t>(stream.size()));
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        // Top-down bitmaps cannot be compressed.
        {"top-down RLE8", rletest::rleFile(2, -2, kRle8, table, stream)},
        {"top-down RLE4", rletest::rleFile(2, -2, kRle4, table, stream)},
        {"RLE8 at 4 bits", with(rle8, 28, 4, false)},
        {"RLE4 at 8 bits", with(rle4, 28, 8, false)},
        {"RLE8 at 24 bits", with(rle8, 28, 24, false)},
        {"RLE4 at 1 bit", with(rle4, 28, 1, false)},
        {"two planes", with(rle8, 26, 2, false)},
        {"zero width", with(rle8, 18, 0)},
        {"zero height", with(rle8, 22, 0)},
        {"negative width", with(rle8, 18, 0xfffffffeu)},
        {"an unknown header size", with(rle8, 14, 64)},
        {"no colour table", noTable},
        {"a table over 256 entries",
         rletest::rleFile(2, 2, kRle8, std::vector<Bgr>(257, Bgr{1, 2, 3}), stream)},
        {"no stream at all", noStream},
        {"pixels past the end of the file", with(rle8, 10, 5000)},
        {"pixels beyond 2 GiB", with(rle8, 10, 0x80000036u)},
        // The bitmap would be over the pixel cap; the stream holds nothing to change that.
        {"over the pixel cap", with(with(rle8, 18, 20000), 22, 20000)},
        {"over the dimension cap", with(rle8, 18, (1u << 24) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(dir.write("bad.bmp", c.bytes)), nullptr);
    }
    // The unchanged files load.
    EXPECT_EQ(loadedPixels(dir.write("rle8.bmp", rle8)).width, 2);
    EXPECT_EQ(loadedPixels(dir.write("rle4.bmp", rle4)).width, 2);
}

// Random damage to small run-length files, header fields included (sizes only in their low
// byte, so no picture is big): every result is a null or a bitmap of the header's size, and
// nothing is left behind. Run under the address sanitizer, this is what finds a read or write
// out of bounds.
TEST(LoadImageARle, SurvivesThousandsOfDamagedFiles) {
    imagetest::TempDir dir;
    IndexedPicture picture{9, 7, sixteenColours(), {}};
    for (int i = 0; i < 9 * 7; ++i) {
        picture.indices.push_back(static_cast<unsigned char>(i % 5 == 0 ? 0 : (i * 7) % 16));
    }
    const Bytes seeds[] = {
        rletest::rleFile(9, 7, kRle8, picture.table, rletest::encodeRle(picture, kRle8)),
        rletest::rleFile(9, 7, kRle4, picture.table, rletest::encodeRle(picture, kRle4, true)),
    };
    std::mt19937 random(20240611);
    const auto below = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    // Width and height low bytes, planes, bit count, compression, pixel offset.
    const size_t headerBytes[] = {18, 22, 26, 28, 30, 10, 11};
    const DWORD objectsBefore = GetGuiResources(nullptr, GR_GDIOBJECTS);
    int loaded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes file = seeds[round % 2];
        const size_t streamAt = rletest::field32(file, 10);
        for (size_t edits = 1 + below(6); edits > 0; --edits) {
            switch (below(8)) {
            case 0:
                file[headerBytes[below(std::size(headerBytes))]] =
                    static_cast<unsigned char>(below(256));
                break;
            case 1:
                file.resize(streamAt + below(file.size() - streamAt + 1));
                break;
            case 2:
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(
                                               streamAt + below(file.size() - streamAt + 1)),
                            static_cast<unsigned char>(below(256)));
                break;
            default:
                if (file.size() > streamAt) {
                    file[streamAt + below(file.size() - streamAt)] =
                        static_cast<unsigned char>(below(256));
                }
                break;
            }
        }
        HBITMAP bitmap = load(dir.write("damaged.bmp", file));
        if (bitmap == nullptr) {
            continue;
        }
        ++loaded;
        const Pixels got = imagetest::pixelsOf(bitmap);
        EXPECT_EQ(got.width, static_cast<int32_t>(rletest::field32(file, 18)));
        EXPECT_EQ(got.height, static_cast<int32_t>(rletest::field32(file, 22)));
        EXPECT_EQ(got.data.size(), static_cast<size_t>(got.width) * got.height);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), objectsBefore);
    // Most damage leaves a picture to show; a loop that loads nothing proves nothing.
    EXPECT_GT(loaded, 1000);
}

} // namespace
