// PNG files through _Read_File: pixels equal libpng driven with the same transforms for every
// layout and chunk, the composition and gamma rules, warnings, the progress cadence, and
// hostile files ending in libpng's texts or ours.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_png_support.h"
#include "rastrel.h"
#include "rastrel_error.h"
#include "read_png.h"
#include "support.h"

namespace {

using jpegpngtest::Bytes;
using jpegpngtest::Decoded;
using jpegpngtest::libpngDecode;
using jpegpngtest::pngFile;
using jpegpngtest::PngSpec;
using jpegpngtest::sameAsDecoder;
using jpegpngtest::ScopedEnv;

// Checks the PNG reader against libpng itself and against values worked out by hand. Tests
// describe a picture as a PngSpec, pngFile turns it into bytes, write stores them, and _Read_File
// or CReadPNG reads the file back. Damaged files are made by changing bytes at chunk offsets, with
// the checksum renewed where the fault lies in the data and not in the checksum. Each test has its
// own directory and starts with SCREEN_GAMMA unset, since the environment influences the result.
// Direct use of the reader follows the order file, ReadHeader, stride and rows, ReadRows, Finish.
class ReadPng : public testing::Test {
protected:
    std::string write(const Bytes& bytes, const std::string& name = "picture.png") {
        return dir.write(name, bytes);
    }
    // An empty result from pngFile is reported here, where the cause is plain, before a later read
    // fails on it.
    std::string write(const PngSpec& shape, const std::string& name = "picture.png") {
        const Bytes file = pngFile(shape);
        EXPECT_FALSE(file.empty());
        return write(file, name);
    }

    // SCREEN_GAMMA unset unless a test sets it.
    ScopedEnv gamma{"SCREEN_GAMMA", nullptr};
    imagetest::TempDir dir;
};

// The text goes into SCOPED_TRACE, so a failure within the long loops names the layout and chunks
// it belongs to.
std::string describe(const PngSpec& s) {
    std::string text = "type " + std::to_string(s.colorType) + " depth " +
                       std::to_string(s.bitDepth) + " " + std::to_string(s.width) + "x" +
                       std::to_string(s.height);
    if (s.interlaced)
        text += " interlaced";
    if (s.transparency)
        text += " tRNS";
    if (s.background)
        text += " bKGD";
    if (s.gamma)
        text += " gAMA " + std::to_string(*s.gamma);
    if (s.srgbIntent)
        text += " sRGB";
    return text;
}

// Every colour type with every bit depth it allows.
std::vector<PngSpec> everyLayout() {
    const std::vector<std::pair<int, std::vector<int>>> layouts = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    std::vector<PngSpec> specs;
    for (const auto& [type, depths] : layouts) {
        for (int depth : depths) {
            PngSpec shape;
            shape.colorType = type;
            shape.bitDepth = depth;
            // An odd width makes rows of the shallow depths end inside a byte: 37 one-bit pixels
            // fill four bytes and five bits of a fifth.
            shape.width = 37;
            shape.height = 23;
            specs.push_back(shape);
        }
    }
    return specs;
}

TEST_F(ReadPng, EveryLayoutInterlacedOrNotEqualsLibpng) {
    for (PngSpec shape : everyLayout()) {
        // The loop variable is a copy, and the flag is set anew in both rounds, so nothing carries
        // over from one layout to the next.
        for (bool interlaced : {false, true}) {
            shape.interlaced = interlaced;
            SCOPED_TRACE(describe(shape));
            const std::string path = write(shape);
            const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
            ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
            const Decoded reference = libpngDecode(path);
            const bool grey = shape.colorType == PNG_COLOR_TYPE_GRAY ||
                              shape.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
            // One or three channels means that alpha has been composed away and palettes expanded
            // in the reference too, so it can be compared directly with the section.
            EXPECT_EQ(reference.channels, grey ? 1 : 3);
            EXPECT_TRUE(sameAsDecoder(bitmap, reference));
            DeleteObject(bitmap);
        }
    }
}

TEST_F(ReadPng, ChunksThatChangeTheTransformsEqualLibpng) {
    std::vector<PngSpec> specs;
    for (const PngSpec& base : everyLayout()) {
        const bool hasAlpha = (base.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        PngSpec shape = base;
        // PNG does not allow a tRNS chunk in the types that have an alpha channel, so those get
        // only the background, gamma and sRGB variants.
        if (!hasAlpha) {
            shape.transparency = true;
            specs.push_back(shape);
            shape.background = true;
            specs.push_back(shape);
        }
        // Going back to base drops the chunks added so far. The gamma variant that follows keeps
        // the background on purpose, so that composition and correction are tried together.
        shape = base;
        shape.background = true;
        specs.push_back(shape);
        shape.gamma = 0.45455;
        specs.push_back(shape);
        shape = base;
        shape.gamma = 1.0;
        specs.push_back(shape);
        shape = base;
        shape.srgbIntent = 1;
        shape.interlaced = true;
        specs.push_back(shape);
    }
    for (const PngSpec& shape : specs) {
        SCOPED_TRACE(describe(shape));
        const std::string path = write(shape);
        const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
        EXPECT_TRUE(sameAsDecoder(bitmap, libpngDecode(path)));
        DeleteObject(bitmap);
    }
}

// One pixel per sample group, in the order the file holds them.
PngSpec exact(int colorType, int bitDepth, std::vector<uint16_t> samples, int width) {
    // Samples are raw values at the given depth, so a 2-bit picture takes 0 to 3. Grey with alpha
    // takes two samples for each pixel, and RGB with alpha four.
    PngSpec shape;
    shape.colorType = colorType;
    shape.bitDepth = bitDepth;
    shape.width = width;
    shape.height = 1;
    shape.samples = std::move(samples);
    // An sRGB chunk: no gamma correction, so the expected values are plain.
    shape.srgbIntent = 0;
    return shape;
}

TEST_F(ReadPng, CompositionDepthsAndPacking) {
    // Without a bKGD chunk a transparent pixel turns black and an opaque one keeps its colour.
    // Shallow grey is spread over the full range, so 2-bit level 1 becomes 255 / 3 = 85, and
    // 16-bit samples come down to 8 bits, 0x1234 giving 0x12.
    struct Case {
        const char* name;
        PngSpec shape;
        int bitCount;
        Bytes expected; // the section's row: grey bytes, or blue, green, red
    } cases[] = {
        {"grey with alpha over black", exact(4, 8, {200, 0, 200, 255}, 2), 8, {0, 200}},
        {"rgba over black",
         exact(6, 8, {10, 20, 30, 0, 10, 20, 30, 255}, 2),
         24,
         {0, 0, 0, 30, 20, 10}},
        {"1-bit grey to 0 and 255", exact(0, 1, {0, 1, 1, 0}, 4), 8, {0, 255, 255, 0}},
        {"2-bit grey spread", exact(0, 2, {0, 1, 2, 3}, 4), 8, {0, 85, 170, 255}},
        {"16-bit rgb to 8 bits", exact(2, 16, {0x1234, 0xABCD, 0xFF00}, 1), 24, {0xFF, 0xAB, 0x12}},
        {"16-bit grey to 8 bits", exact(0, 16, {0x7F80, 0x0001}, 2), 8, {0x7F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.shape);
        const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
        const auto dib = jpegpngtest::dibOf(bitmap);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->bitCount, c.bitCount);
        // Only as many bytes as the case lists are compared, so the padding at the end of the
        // section's row does not matter.
        EXPECT_EQ(Bytes(dib->row(0), dib->row(0) + c.expected.size()), c.expected);
        DeleteObject(bitmap);
    }
}

TEST_F(ReadPng, BackgroundChunkIsTheColourUnderTransparentPixels) {
    // Palette entry 0 is fully transparent and bKGD names entry 1 (opaque); grey with alpha
    // uses the chunk's grey level.
    PngSpec palette = exact(3, 8, {0, 1}, 2);
    // The two pixels use entries 0 and 1. The first is transparent and shows the background, which
    // is entry 1, so both must come out in the same colour.
    palette.transparency = true;
    palette.background = true;
    // One pixel of level 200 with alpha 0: none of the 200 may show, only the background level 85.
    PngSpec grey = exact(4, 8, {200, 0}, 1);
    grey.background = true;

    const HBITMAP paletteBitmap = _Read_File(write(palette).c_str(), nullptr);
    ASSERT_NE(paletteBitmap, nullptr) << _RastrelGetLastError();
    const auto paletteDib = jpegpngtest::dibOf(paletteBitmap);
    // Entry 1 of the test palette: red 78, green 131, blue 226.
    const Bytes entryOne = {226, 131, 78};
    EXPECT_EQ(Bytes(paletteDib->row(0), paletteDib->row(0) + 3), entryOne);
    EXPECT_EQ(Bytes(paletteDib->row(0) + 3, paletteDib->row(0) + 6), entryOne);
    DeleteObject(paletteBitmap);

    const HBITMAP greyBitmap = _Read_File(write(grey).c_str(), nullptr);
    ASSERT_NE(greyBitmap, nullptr) << _RastrelGetLastError();
    EXPECT_EQ(jpegpngtest::dibOf(greyBitmap)->row(0)[0], 255 / 3);
    DeleteObject(greyBitmap);
}

// A grey ramp of all 256 levels, with the chunks given.
PngSpec ramp() {
    PngSpec shape;
    shape.colorType = PNG_COLOR_TYPE_GRAY;
    shape.bitDepth = 8;
    shape.width = 256;
    shape.height = 1;
    // The counter is wider than a byte because it has to reach 256 for the loop to end.
    for (uint16_t v = 0; v < 256; ++v) {
        shape.samples.push_back(v);
    }
    return shape;
}

// Returns the pixel bytes of the top row without padding, or an empty vector if the read failed;
// that is why callers check for 256 bytes before indexing. The bytes are copied out before the
// bitmap is deleted.
Bytes firstRow(const std::string& path) {
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    if (bitmap == nullptr) {
        return {};
    }
    const auto dib = jpegpngtest::dibOf(bitmap);
    Bytes row(dib->row(0), dib->row(0) + dib->width * (dib->bitCount / 8));
    DeleteObject(bitmap);
    return row;
}

// The same plain file is read under several settings, so any difference comes from SCREEN_GAMMA
// alone. Each ScopedEnv lasts to the end of its block, which keeps one setting from reaching the
// next.
TEST_F(ReadPng, GammaRules) {
    const std::string plain = write(ramp(), "plain.png");
    PngSpec withSrgb = ramp();
    withSrgb.srgbIntent = 0;
    const std::string srgb = write(withSrgb, "srgb.png");

    // No gAMA and no sRGB: corrected from 0.51 to a screen of 2, an overall exponent of
    // 1.02 that libpng deems too small to apply, so the levels stay as they are.
    const Bytes unset = firstRow(plain);
    ASSERT_EQ(unset.size(), 256u);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(unset[static_cast<size_t>(v)], v);
    }
    // sRGB: no correction at all.
    const Bytes srgbRow = firstRow(srgb);
    ASSERT_EQ(srgbRow.size(), 256u) << _LastError;
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(srgbRow[static_cast<size_t>(v)], v);
    }
    // SCREEN_GAMMA is cut to its whole part: 2.9 is 2, 1.7 is 1.
    {
        ScopedEnv screen("SCREEN_GAMMA", "2.9");
        EXPECT_EQ(firstRow(plain), unset);
    }
    {
        ScopedEnv screen("SCREEN_GAMMA", "1.7");
        const Bytes one = firstRow(plain);
        ASSERT_EQ(one.size(), 256u);
        EXPECT_NE(one, unset);
        for (int v = 0; v < 256; ++v) {
            // With a screen gamma of 1 the exponent is 1 / 0.51, about 1.96, so level 128 drops to
            // about 66. The tolerance of one level allows for rounding in libpng's table.
            const double expected = 255.0 * std::pow(v / 255.0, 1.0 / 0.51);
            EXPECT_NEAR(one[static_cast<size_t>(v)], expected, 1.0) << v;
        }
        EXPECT_TRUE(sameAsDecoder(_Read_File(plain.c_str(), nullptr), libpngDecode(plain, 1.0)));
    }
    // Below 1 the screen gamma is 0, which libpng refuses with its own text.
    {
        // The whole part of 0.5 is 0, so the value is refused and not replaced by a default.
        ScopedEnv screen("SCREEN_GAMMA", "0.5");
        std::strcpy(_LastError, "");
        EXPECT_EQ(_Read_File(plain.c_str(), nullptr), nullptr);
        EXPECT_STREQ(_LastError, "invalid screen gamma in png_set_gamma");
    }
}

TEST_F(ReadPng, AWarningLeavesItsTextAndTheReadSucceeds) {
    PngSpec shape = ramp();
    shape.gamma = 0.45455;
    Bytes file = pngFile(shape);
    // A damaged CRC on an ancillary chunk: libpng warns and drops the chunk.
    const size_t gama = jpegpngtest::chunkOffset(file, "gAMA");
    ASSERT_NE(gama, std::string::npos);
    // The chunk offset points at the length field: 8 bytes of length and type, 4 bytes of gamma
    // data, then the checksum, whose last byte is the one changed.
    file[gama + 8 + 4 + 3] ^= 0xFF;
    const std::string path = write(file);
    // An old text is planted to show that the warning replaces it. The check on the text comes
    // before the further reads below, which could change it again.
    std::strcpy(_LastError, "earlier failure");
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    ASSERT_NE(bitmap, nullptr) << _LastError;
    EXPECT_STREQ(_RastrelGetLastError(), "gAMA: CRC error");
    // Without its gAMA the file is read as one with none.
    EXPECT_EQ(firstRow(path), firstRow(write(ramp(), "plain.png")));
    DeleteObject(bitmap);
}

// Returns the whole conversation with the progress window, including the opening range and the
// closing reset. A failed read is reported but does not stop the test.
std::vector<std::string> positionsOf(const std::string& path) {
    imagetest::ProgressRecorder progress;
    const HBITMAP bitmap = _Read_File(path.c_str(), progress.window());
    EXPECT_NE(bitmap, nullptr) << _RastrelGetLastError();
    DeleteObject(bitmap);
    return imagetest::describe(progress.messages());
}

// The last group of rows in a pass does not move the position. Twenty rows are read as 8, 8 and 4,
// which gives 8, 16 and 16 again, and the closing 0 follows.
TEST_F(ReadPng, ProgressEightRowsAtATimeThroughEachPass) {
    PngSpec twenty;
    twenty.width = 3;
    twenty.height = 20;
    EXPECT_EQ(positionsOf(write(twenty)),
              (std::vector<std::string>{"SETRANGE 0..20", "SETPOS 0", "SETPOS 8", "SETPOS 16",
                                        "SETPOS 16", "SETPOS 0"}));

    PngSpec fourteen;
    fourteen.width = 5;
    fourteen.height = 14;
    fourteen.interlaced = true;
    std::vector<std::string> expected = {"SETRANGE 0..14", "SETPOS 0"};
    // The seven interlace passes share the range of 14, two units each. Pass 0 sends 1 twice and
    // pass 6 sends 13 twice.
    for (int pass = 0; pass < 7; ++pass) {
        // Base pass * 14 div 7, plus 8 div 7 after the first eight rows and again after the
        // last six.
        const std::string position = "SETPOS " + std::to_string(2 * pass + 1);
        expected.push_back(position);
        expected.push_back(position);
    }
    expected.push_back("SETPOS 0");
    EXPECT_EQ(positionsOf(write(fourteen)), expected);
}

// The range carries 16 bits, so 70000 arrives as 70000 - 65536 = 4464, while positions are sent
// whole. The last one before the reset is 69992, eight short of the height, because the final
// group of rows repeats the position before it.
TEST_F(ReadPng, SeventyThousandRowsKeepTheRangesLow16Bits) {
    PngSpec tall;
    tall.colorType = PNG_COLOR_TYPE_GRAY;
    tall.bitDepth = 1;
    tall.width = 1;
    tall.height = 70000;
    const std::vector<std::string> messages = positionsOf(write(tall));
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "SETRANGE 0..4464");
    EXPECT_EQ(messages[1], "SETPOS 0");
    EXPECT_EQ(messages[messages.size() - 2], "SETPOS 69992");
    EXPECT_EQ(messages.back(), "SETPOS 0");
}

// The IHDR's width and height fields, with the CRC made good again.
Bytes withSize(const Bytes& file, uint32_t width, uint32_t height) {
    // The offset is that of the chunk's length field, so the 13 data bytes start 8 further on,
    // with the width in the first four and the height in the next four.
    const size_t ihdr = jpegpngtest::chunkOffset(file, "IHDR");
    Bytes data(file.begin() + static_cast<long>(ihdr + 8),
               file.begin() + static_cast<long>(ihdr + 8 + 13));
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: a height of 5000, 0x1388, is stored as 00 00 13 88.
        data[static_cast<size_t>(i)] = static_cast<unsigned char>(width >> (24 - 8 * i));
        data[static_cast<size_t>(4 + i)] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    return jpegpngtest::withChunkData(file, "IHDR", data);
}

TEST_F(ReadPng, HostileFilesEndInLibpngsTextsOrOurs) {
    PngSpec shape;
    shape.width = 20;
    shape.height = 12;
    const Bytes good = pngFile(shape);
    const size_t idat = jpegpngtest::chunkOffset(good, "IDAT");

    Bytes ihdrCrc = good;
    // Eight bytes of signature, eight of length and type and 13 of data come before the first
    // checksum byte of the header chunk.
    ihdrCrc[8 + 8 + 13] ^= 0x01;
    Bytes idatCrc = good;
    // Skips the data by the chunk's length to reach its checksum. Only the low two bytes of the
    // length are read, which holds for data under 65536 bytes, as in this small picture.
    idatCrc[idat + 8 + (size_t{good[idat + 2]} << 8 | good[idat + 3])] ^= 0x01;
    // The first two bytes are a valid zlib header. The 0xFF after them asks for deflate block type
    // 3, which does not exist, so the fault shows up only during decompression.
    Bytes badZlib = jpegpngtest::withChunkData(good, "IDAT", Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF});
    Bytes asciiMangled = good;
    // Changes a byte in the second half of the signature. The first four bytes still say PNG, so
    // the file reaches libpng, which then reports the damage.
    asciiMangled[6] = 0x00;

    struct Case {
        const char* name;
        Bytes file;
        const char* text;
    } cases[] = {
        {"IHDR CRC", ihdrCrc, "IHDR: CRC error"},
        {"IDAT CRC", idatCrc, "IDAT: CRC error"},
        {"bad deflate data", badZlib, "IDAT: invalid block type"},
        {"signature mangled", asciiMangled, "PNG file corrupted by ASCII conversion"},
        // libpng warns with the reason, then fails with its summary.
        {"zero width", withSize(good, 0, 12), "Invalid IHDR data"},
        {"over libpng's limit", withSize(good, 1000001, 1), "Invalid IHDR data"},
        {"over the pixel cap", withSize(good, 100000, 100000), "PNG Image Too Large"},
        {"rows missing", withSize(good, 20, 5000), "Not enough image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the text of the case before cannot satisfy the
        // comparison.
        std::strcpy(_LastError, "");
        EXPECT_EQ(_Read_File(write(c.file).c_str(), nullptr), nullptr);
        EXPECT_STREQ(_LastError, c.text);
    }
}

// The picture has a palette, transparency and interlacing, so cuts fall in several kinds of chunk
// and in different passes. The loop stops before the full length: even a file that lacks only its
// last byte has to fail.
TEST_F(ReadPng, EveryTruncationFailsWithATextAndLeaksNothing) {
    PngSpec shape;
    shape.colorType = PNG_COLOR_TYPE_PALETTE;
    shape.width = 13;
    shape.height = 9;
    shape.interlaced = true;
    shape.transparency = true;
    const Bytes whole = pngFile(shape);
    for (size_t length = 0; length < whole.size(); ++length) {
        std::strcpy(_LastError, "");
        const std::string path =
            write(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        EXPECT_EQ(_Read_File(path.c_str(), nullptr), nullptr) << length;
        EXPECT_STRNE(_LastError, "") << length;
    }
}

TEST_F(ReadPng, TheErrorRoutineLeavesNothingForTheReaderToReleaseAgain) {
    PngSpec shape;
    Bytes file = pngFile(shape);
    // The first checksum byte of the header chunk, which makes ReadHeader throw before any picture
    // data is read.
    file[8 + 8 + 13] ^= 0x01;
    const std::string path = write(file);
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ImageInfo info;
    {
        // The inner block ends the reader's life while info and the stream still exist. Its
        // destructor runs after the error has already released libpng's structures.
        CReadPNG reader(info);
        reader.file = stream;
        try {
            reader.ReadHeader(info);
            ADD_FAILURE() << "ReadHeader succeeded";
        } catch (const RastrelError& error) {
            EXPECT_STREQ(error.message, "IHDR: CRC error");
        }
    }
    std::fclose(stream);
}

TEST_F(ReadPng, DrivenDirectlyTheReaderFillsTheRecordAndOnlyThePixels) {
    for (const int colorType : {PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_PALETTE}) {
        SCOPED_TRACE(colorType);
        PngSpec shape;
        shape.colorType = colorType;
        shape.width = 5;
        shape.height = 11;
        shape.interlaced = true;
        const std::string path = write(shape);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ImageInfo info;
        CReadPNG reader(info);
        reader.file = file;
        reader.ReadHeader(info);
        const int bytesPerPixel = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 1 : 3;
        EXPECT_EQ(info.width, 5);
        EXPECT_EQ(info.height, 11);
        EXPECT_EQ(info.bytesPerPixel, bytesPerPixel);

        // Padding bytes hold a mark the reader must leave alone.
        info.stride = 20;
        Bytes block(static_cast<size_t>(info.stride) * 11, 0xA5);
        std::vector<unsigned char*> rows;
        for (int32_t y = 0; y < 11; ++y) {
            rows.push_back(block.data() + static_cast<size_t>(y) * info.stride);
        }
        info.rows = rows.data();
        // The result is the number of rows in the picture, 11, and not the rows handled over all
        // seven passes.
        EXPECT_EQ(reader.ReadRows(info), 11);
        reader.Finish(info);
        std::fclose(file);

        const Decoded reference = libpngDecode(path);
        for (int32_t y = 0; y < 11; ++y) {
            const size_t used = static_cast<size_t>(5 * bytesPerPixel);
            for (size_t i = 0; i < used; ++i) {
                // Turns the reader's blue-first order into the reference's red-first order within
                // each pixel: byte 0 is compared with sample 2, byte 1 with itself and byte 2 with
                // sample 0.
                const size_t sample = bytesPerPixel == 3 ? i - i % 3 + (2 - i % 3) : i;
                ASSERT_EQ(rows[static_cast<size_t>(y)][i], reference.row(y)[sample]) << y;
            }
            for (size_t i = used; i < static_cast<size_t>(info.stride); ++i) {
                ASSERT_EQ(rows[static_cast<size_t>(y)][i], 0xA5) << y;
            }
        }
    }
}

// The caller's layout is checked against the row libpng will deliver. The refusal must come before
// a row is written, because 24 bytes starting at offset 20 would run to 44 in a block of 40.
TEST_F(ReadPng, ARowLongerThanTheStrideIsRefused) {
    PngSpec shape;
    shape.width = 8;
    shape.height = 2;
    const std::string path = write(shape);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ImageInfo info;
    CReadPNG reader(info);
    reader.file = file;
    reader.ReadHeader(info);
    // Eight colour pixels need 24 bytes; a caller that laid out 20 is told so.
    info.stride = 20;
    Bytes block(40);
    unsigned char* rows[2] = {block.data(), block.data() + 20};
    info.rows = rows;
    try {
        reader.ReadRows(info);
        ADD_FAILURE() << "ReadRows succeeded";
    } catch (const RastrelError& error) {
        EXPECT_STREQ(error.message, "PNG Lib Requires More Buffer Space Than Expected");
    }
    std::fclose(file);
}

} // namespace
