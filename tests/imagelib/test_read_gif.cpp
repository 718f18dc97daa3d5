// The GIF reader's container handling: what it checks, what it skips, its palette, its
// interlacing, its progress and every failure text; driven through the reader protocol and,
// for the routing and the bitmap, through _Read_File.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_pixels.h"
#include "gif_support.h"
#include "progress_recorder.h"
#include "rastrel.h"

using giftest::Bytes;
using giftest::FileSpec;
using giftest::ImageSpec;
using giftest::Picture;
using giftest::Rgb;

namespace {

class GifReader : public ::testing::Test {
protected:
    // Each call writes a new file, numbered by the shared counter, so a test can read several
    // pictures without one replacing another. Failures come back in the error field of the result
    // rather than through _LastError.
    Picture read(const Bytes& bytes, HWND progress = nullptr) {
        const std::string path = dir.path("picture" + std::to_string(++files) + ".gif");
        giftest::writeFile(path, bytes);
        return giftest::readWithReader(path, progress);
    }
    // For tests that need the path itself, to pass the file to _Read_File.
    std::string write(const Bytes& bytes) {
        const std::string path = dir.path("picture" + std::to_string(++files) + ".gif");
        giftest::writeFile(path, bytes);
        return path;
    }

    giftest::TempDir dir;
    int files = 0;
};

// What the reader must show: black, then the global table, then the local table over it.
Picture paint(int width, int height, const Bytes& indices, const std::vector<Rgb>& global,
              const std::vector<Rgb>& local = {}) {
    // Zeroing the whole array is what makes an index outside both tables come out black. The
    // tables must not exceed 256 entries.
    Rgb palette[256] = {};
    for (size_t i = 0; i < global.size(); ++i) {
        palette[i] = global[i];
    }
    for (size_t i = 0; i < local.size(); ++i) {
        // Replaces only as many entries as the local table has: with 4 local and 256 global
        // colours, entries 4 to 255 stay global.
        palette[i] = local[i];
    }
    Picture p;
    p.width = width;
    p.height = height;
    for (unsigned char v : indices) {
        // Three bytes a pixel in the order blue, green, red, with no padding between rows, so
        // pixel i starts at 3 * i.
        p.bgr.push_back(palette[v].b);
        p.bgr.push_back(palette[v].g);
        p.bgr.push_back(palette[v].r);
    }
    return p;
}

ImageSpec image(int width, int height, int colours, unsigned seed = 1) {
    ImageSpec shape;
    shape.width = width;
    shape.height = height;
    // 2 is the smallest code size the reader accepts, so pictures with very few colours are raised
    // to it.
    shape.codeSize = std::max(2, giftest::tableBits(static_cast<size_t>(colours)) + 1);
    // The width is widened first so that the product is computed as size_t rather than int.
    shape.indices = giftest::makeIndices(static_cast<size_t>(width) * height,
                                        static_cast<unsigned>(colours), seed);
    return shape;
}

// A valid file with 16 global colours and one image. Tests alter the returned description before
// building it, so each shows only what differs from this.
FileSpec simpleFile(int width = 7, int height = 5) {
    FileSpec shape;
    shape.globalTable = giftest::makeTable(16, 1);
    shape.images.push_back(image(width, height, 16));
    return shape;
}

// The bytes of a valid header up to the first block: signature and a screen with a global
// table of two entries.
Bytes headerBytes() {
    // In the flags byte 0x80 the top bit announces a global table and the low three bits, 0 here,
    // give its size as 2 entries: the six bytes 1 to 6.
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6};
}

// The left side is taken by value, so a chain of header, descriptor and data grows a copy of its
// own and the named constants stay as they are.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The separator 0x2C, then left, top, width and height as two bytes each, low byte first, then a
// flags byte of 0: neither a local table nor interlacing.
const Bytes kDescriptor1x1 = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};

TEST_F(GifReader, FailureTexts) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // The rows walk through the file in order and cut it off or spoil it at each stage. Three
    // letters are enough to pass the signature check, so GIF alone fails later, with the text of a
    // short read, while GI fails the check itself. A flags byte of 0x81 promises 4 entries, or 12
    // bytes, so the tables with fewer bytes end too early. The macro names in the text for the
    // missing descriptor are ordinary characters and must match as written.
    const Case cases[] = {
        {"empty file", {}, "Unable to read file"},
        {"two bytes", {'G', 'I'}, "Unable to read file"},
        {"lower-case signature",
         {'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
         "Unable to read file"},
        {"not GIF",
         {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
         "Unable to read file"},
        {"signature alone", {'G', 'I', 'F', '8', '9', 'a'}, "File Read Error"},
        {"three bytes", {'G', 'I', 'F'}, "File Read Error"},
        {"screen cut short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, "File Read Error"},
        {"global table cut short",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 1, 2},
         "File Read Error"},
        {"trailer before any image", headerBytes() + Bytes{0x3B}, "No Gif Image Found in File"},
        {"nothing after the screen", headerBytes(), "File Read Error"},
        {"extension without its label", headerBytes() + Bytes{0x21}, "File Read Error"},
        {"extension without its end", headerBytes() + Bytes{0x21, 0xFE, 3, 'a', 'b', 'c'},
         "File Read Error"},
        {"descriptor missing", headerBytes() + Bytes{0x2C},
         "End of File Reached Unexpectedly,__FILE__  __LINE__"},
        {"descriptor cut short", headerBytes() + Bytes{0x2C, 0, 0, 0, 0, 1}, "File Read Error"},
        {"local table cut short", headerBytes() + Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 9},
         "File Read Error"},
        {"code size missing", headerBytes() + kDescriptor1x1, "File Read Error"},
        {"code size 0", headerBytes() + kDescriptor1x1 + Bytes{0}, "Incorrect GIF Code Size"},
        {"code size 1", headerBytes() + kDescriptor1x1 + Bytes{1}, "Incorrect GIF Code Size"},
        {"code size 12", headerBytes() + kDescriptor1x1 + Bytes{12}, "Incorrect GIF Code Size"},
        {"code size 255", headerBytes() + kDescriptor1x1 + Bytes{255}, "Incorrect GIF Code Size"},
        {"no data sub-blocks", headerBytes() + kDescriptor1x1 + Bytes{2}, "File Read Error"},
        {"data cut before its end", headerBytes() + kDescriptor1x1 + Bytes{2, 1, 0x24},
         "File Read Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.bytes).error, c.text);
    }
}

TEST_F(GifReader, CodeSizesTwoToElevenDecode) {
    // 2 and 11 are the two ends of the accepted range; 1 and 12 are refused in FailureTexts. Sizes
    // 9 and 11 allow values that do not fit in a one-byte index.
    for (int codeSize : {2, 8, 9, 11}) {
        SCOPED_TRACE(codeSize);
        FileSpec shape = simpleFile(9, 4);
        shape.images[0].codeSize = codeSize;
        for (unsigned char& v : shape.images[0].indices) {
            // Values must stay below the clear code, which is 1 shifted left by the code size. For
            // size 2 they are folded into 0 to 3, below clear code 4; from size 8 on the modulus
            // is 256 and changes nothing. This has to happen before the file is built, and the
            // expected picture uses the folded values.
            v = static_cast<unsigned char>(v % (1u << std::min(codeSize, 8)));
        }
        const Picture got = read(giftest::buildGif(shape));
        EXPECT_EQ(
            giftest::firstDifference(got, paint(9, 4, shape.images[0].indices, shape.globalTable)),
            "");
    }
}

TEST_F(GifReader, AcceptedContainers) {
    // An extension is 0x21, a label, then sub-blocks that each begin with their length, and a
    // length of 0 to end it. Here a single sub-block holds the 5 letters.
    const Bytes comment = {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
    const Bytes application = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                               'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    // Graphic control with colour 3 transparent: still drawn in its palette colour.
    const Bytes control = {0x21, 0xF9, 4, 0x01, 10, 0, 3, 0};
    struct Case {
        const char* name;
        std::string version;
        std::vector<Bytes> extensions;
    };
    // The three characters after GIF are not checked, so an invented version is accepted. The
    // stray bytes are skipped because none of them is 0x21, 0x2C or 0x3B, the bytes that start an
    // extension, an image or the trailer.
    const Case cases[] = {
        {"87a", "87a", {}},
        {"89a", "89a", {}},
        {"an unknown version", "8zz", {}},
        {"extensions before the image", "89a", {comment, application, control}},
        {"stray bytes between blocks", "89a", {{0x00, 0x00, 0x7F}, comment, {0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec shape = simpleFile(6, 6);
        shape.version = c.version;
        shape.images[0].extensionsBefore = c.extensions;
        // Pixel 5 is set to colour 3, the one the control extension marks as transparent, so the
        // picture is certain to contain it.
        shape.images[0].indices[5] = 3;
        const Picture got = read(giftest::buildGif(shape));
        EXPECT_EQ(
            giftest::firstDifference(got, paint(6, 6, shape.images[0].indices, shape.globalTable)),
            "");
    }
}

TEST_F(GifReader, FirstImageOnlyAndItsOwnRectangle) {
    FileSpec shape;
    // The screen is much larger than the first image, and that image sits at 50, 50. The result
    // must still be 30 x 20 with nothing around it: neither the screen size nor the position takes
    // part.
    shape.screenWidth = 200;
    shape.screenHeight = 200;
    shape.globalTable = giftest::makeTable(256, 4);
    ImageSpec first = image(30, 20, 256, 5);
    first.left = 50;
    first.top = 50;
    shape.images = {first, image(200, 200, 256, 6)};
    Bytes bytes = giftest::buildGif(shape);
    const Picture expected = paint(30, 20, first.indices, shape.globalTable);
    EXPECT_EQ(giftest::firstDifference(read(bytes), expected), "");
    // The rest of the file is never read, so a damaged second image changes nothing.
    bytes.resize(bytes.size() - 500);
    EXPECT_EQ(giftest::firstDifference(read(bytes), expected), "");
}

TEST_F(GifReader, PaletteRules) {
    const std::vector<Rgb> global = giftest::makeTable(256, 7);
    const std::vector<Rgb> local = giftest::makeTable(4, 8);
    ImageSpec shape = image(16, 16, 256, 9);
    for (int i = 0; i < 8; ++i) {
        // Entries 0 to 3 come from the local table and 4 to 7 from the global one, so the start of
        // the first row shows both sides of the boundary.
        shape.indices[i] = static_cast<unsigned char>(i); // the table boundary in view
    }
    struct Case {
        const char* name;
        std::vector<Rgb> global, local;
    };
    const Case cases[] = {
        {"local entries over the global table", global, local},
        {"global table only", global, {}},
        {"local table only: the rest is black", {}, local},
        {"no colour table: all black", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec file;
        file.globalTable = c.global;
        ImageSpec withTable = shape;
        withTable.localTable = c.local;
        // The same indices are used in each case and only the tables change, so a difference can
        // come only from the palette.
        file.images = {withTable};
        EXPECT_EQ(giftest::firstDifference(read(giftest::buildGif(file)),
                                           paint(16, 16, shape.indices, c.global, c.local)),
                  "");
    }
}

TEST_F(GifReader, InterlacedRowsComeFromTheirPass) {
    // Row i of the file's order is drawn in colour i, so each picture row names its source.
    const int height = 10;
    FileSpec shape;
    shape.globalTable = giftest::makeTable(16, 2);
    ImageSpec img;
    img.width = 3;
    img.height = height;
    img.interlaced = true;
    img.codeSize = 4;
    // buildGif takes display order; pass order is 0 8 | 4 | 2 6 | 1 3 5 7 9.
    const int fileOrder[height] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    img.indices.resize(3 * height);
    for (int i = 0; i < height; ++i) {
        for (int x = 0; x < 3; ++x) {
            img.indices[3 * fileOrder[i] + x] = static_cast<unsigned char>(i);
        }
    }
    shape.images = {img};
    const Picture got = read(giftest::buildGif(shape));
    // Stops here on an error, because the lookup below indexes into the pixel bytes.
    ASSERT_EQ(got.error, "");
    // Finds the table colour of a row's first pixel and returns its index, or -1 if none matches.
    // A row is 3 pixels of 3 bytes, hence the step of 9.
    auto sourceOf = [&](int row) {
        for (int i = 0; i < 16; ++i) {
            const Rgb c = shape.globalTable[i];
            if (got.bgr[row * 9] == c.b && got.bgr[row * 9 + 1] == c.g &&
                got.bgr[row * 9 + 2] == c.r) {
                return i;
            }
        }
        return -1;
    };
    // Passes start at index rows 0, 2, 3 and 5.
    EXPECT_EQ(sourceOf(9), 9);
    // Row 6 is the second row of the pass holding 2 and 6, which starts at index row 3, so its
    // source is 3 + 1 = 4.
    EXPECT_EQ(sourceOf(6), 4);
    EXPECT_EQ(sourceOf(8), 1);
    EXPECT_EQ(sourceOf(0), 0);
    EXPECT_EQ(sourceOf(4), 2);
    EXPECT_EQ(sourceOf(1), 5);
}

TEST_F(GifReader, InterlacedEqualsPlainForEveryHeight) {
    // Small heights leave passes empty: a picture of one row has only the first pass, and the pass
    // starting at row 4 is empty up to height 4. At 17 the first pass holds three rows, 0, 8 and
    // 16.
    for (int height = 1; height <= 17; ++height) {
        SCOPED_TRACE(height);
        FileSpec shape = simpleFile(5, height);
        const Picture plain = read(giftest::buildGif(shape));
        // buildGif takes the indices in display order, so setting the flag alone changes how the
        // rows are stored but not the picture expected.
        shape.images[0].interlaced = true;
        EXPECT_EQ(giftest::firstDifference(read(giftest::buildGif(shape)), plain), "");
    }
}

TEST_F(GifReader, ProgressEveryEighthRow) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        // With 20 rows, positions 7 and 15 mark the end of each full group of eight; the next
        // would be 23, past the last row. No range or zero position appears because the reader is
        // driven directly here, not through _Read_File.
        FileSpec shape = simpleFile(4, 20);
        shape.images[0].interlaced = interlaced;
        imagetest::ProgressRecorder recorder;
        ASSERT_EQ(read(giftest::buildGif(shape), recorder.window()).error, "");
        EXPECT_EQ(imagetest::describe(recorder.messages()),
                  (std::vector<std::string>{"SETPOS 7", "SETPOS 15"}));
    }
}

TEST_F(GifReader, DamagedDataEndsInColourZero) {
    const std::vector<Rgb> table = giftest::makeTable(4, 3);
    struct Case {
        const char* name;
        giftest::Bytes data; // sub-blocks, terminator included
        Bytes expected;      // indices of the 2 x 3 picture
    };
    // Code size 2: clear 4, end 5.
    auto codes = [](std::initializer_list<std::pair<unsigned, int>> list) {
        giftest::CodeWriter w;
        for (auto [code, width] : list) {
            w.put(code, width);
        }
        return w.finish();
    };
    // Codes start 3 bits wide and the first free one is 6. After clear and 1, code 7 lies beyond
    // it and is drawn as the previous string plus its first index, 1 1, which gives 1 1 1 with the
    // literal before it. Directly after a clear there is no previous string, so 7 gives a single 0
    // and decoding goes on with 2. The early terminator row fills exactly one byte, 3 + 3 + 2
    // bits, so its last code is incomplete. Pixels that get no code stay 0.
    const Case cases[] = {
        {"end code early",
         giftest::packSubBlocks(codes({{4, 3}, {1, 3}, {2, 3}, {5, 3}})),
         {1, 2, 0, 0, 0, 0}},
        {"end code early, then more sub-blocks",
         giftest::packSubBlocks(codes({{4, 3}, {3, 3}, {5, 3}}), 255, false) +
             giftest::packSubBlocks({0xFF, 0xFF}, 1),
         {3, 0, 0, 0, 0, 0}},
        {"terminator early",
         giftest::packSubBlocks(codes({{4, 3}, {3, 3}, {3, 2}})),
         {3, 0, 0, 0, 0, 0}},
        {"code past the next free one",
         giftest::packSubBlocks(codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})),
         {1, 1, 1, 0, 0, 0}},
        {"clear then a code above it",
         giftest::packSubBlocks(codes({{4, 3}, {7, 3}, {2, 3}, {5, 3}})),
         {0, 2, 0, 0, 0, 0}},
    };
    for (bool interlaced : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            const unsigned char flags = interlaced ? 0x40 : 0;
            const Bytes bytes =
                Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 3, 0, 0x81, 0, 0} +
                Bytes{table[0].r, table[0].g, table[0].b, table[1].r, table[1].g, table[1].b,
                      table[2].r, table[2].g, table[2].b, table[3].r, table[3].g, table[3].b} +
                Bytes{0x2C, 0, 0, 0, 0, 2, 0, 3, 0, flags, 2} + c.data + Bytes{0x3B};
            // Three interlaced rows arrive as rows 0, 2, 1.
            Bytes display = c.expected;
            if (interlaced) {
                // The expected indices are in file order, two per row. File row 1 is picture row 2
                // and file row 2 is picture row 1, so the last two pairs change places: 1 1, 1 0,
                // 0 0 becomes 1 1, 0 0, 1 0.
                display = {c.expected[0], c.expected[1], c.expected[4],
                           c.expected[5], c.expected[2], c.expected[3]};
            }
            EXPECT_EQ(giftest::firstDifference(read(bytes), paint(2, 3, display, table)), "");
        }
    }
}

TEST_F(GifReader, HugeInterlacedPictureFailsBeforeAllocating) {
    struct Case {
        int width, height;
    };
    // Index picture over the cap; and one under it whose bitmap would be refused.
    for (const Case c : {Case{65535, 65535}, Case{20000, 20000}}) {
        SCOPED_TRACE(c.width);
        // Sizes are stored low byte first: 20000 is 0x4E20, written as 0x20, 0x4E. Flag 0x40 asks
        // for interlacing. The data bytes 0x4C, 0x01 hold the 3-bit codes 4, 1 and 5, that is
        // clear, one pixel and end, so the stream itself is well formed and only the size can be
        // refused.
        const Bytes bytes = headerBytes() + Bytes{0x2C,
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  static_cast<unsigned char>(c.width),
                                                  static_cast<unsigned char>(c.width >> 8),
                                                  static_cast<unsigned char>(c.height),
                                                  static_cast<unsigned char>(c.height >> 8),
                                                  0x40,
                                                  2,
                                                  2,
                                                  0x4C,
                                                  0x01,
                                                  0,
                                                  0x3B};
        EXPECT_EQ(read(bytes).error, "GIF Image Too Large");
        const std::string path = write(bytes);
        EXPECT_EQ(_Read_File(path.c_str(), nullptr), nullptr);
        // The same text must arrive through _Read_File. Were the size left to the creation of the
        // section, the text would be the one about the DIB instead.
        EXPECT_STREQ(_RastrelGetLastError(), "GIF Image Too Large");
    }
}

TEST_F(GifReader, ThroughReadFile) {
    FileSpec shape = simpleFile(21, 19);
    shape.images[0].interlaced = true;
    const std::string path = write(giftest::buildGif(shape));
    imagetest::ProgressRecorder recorder;
    HBITMAP bitmap = _Read_File(path.c_str(), recorder.window());
    ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
    const imagetest::Pixels pixels = imagetest::pixelsOf(bitmap);
    // The pixels have been copied out by now, so the bitmap can go before the comparisons, where a
    // failed assertion would leave the test early.
    DeleteObject(bitmap);
    const Picture expected = paint(21, 19, shape.images[0].indices, shape.globalTable);
    // The sizes are checked before the loop because it uses the pixel index to reach into the
    // expected bytes.
    ASSERT_EQ(pixels.width, 21);
    ASSERT_EQ(pixels.height, 19);
    for (size_t i = 0; i < pixels.data.size(); ++i) {
        ASSERT_EQ(pixels.data[i], (imagetest::Bgr{expected.bgr[3 * i], expected.bgr[3 * i + 1],
                                                  expected.bgr[3 * i + 2]}))
            << "pixel " << i;
    }
    // The range and both zero positions come from _Read_File, and 7 and 15 from the reader. The
    // last 3 of the 19 rows do not complete a group of eight and so send nothing.
    EXPECT_EQ(imagetest::describe(recorder.messages()),
              (std::vector<std::string>{"SETRANGE 0..19", "SETPOS 0", "SETPOS 7", "SETPOS 15",
                                        "SETPOS 0"}));

    // This file passes the sniffing, which accepts either case, and is then refused by the
    // reader's own check for capitals.
    const std::string lower = write({'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    EXPECT_EQ(_Read_File(lower.c_str(), nullptr), nullptr);
    EXPECT_STREQ(_RastrelGetLastError(), "Unable to read file");
}

} // namespace
