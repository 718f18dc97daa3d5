// JPEG files through _Read_File: pixels equal libjpeg's own decode, the progress cadence,
// and hostile files ending in libjpeg's texts or ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "jpeg_png_support.h"
#include "rastrel.h"
#include "rastrel_error.h"
#include "read_jpeg.h"
#include "support.h"

namespace {

using jpegpngtest::Bytes;
using jpegpngtest::convert;
using jpegpngtest::libjpegDecode;
using jpegpngtest::markerOffset;
using jpegpngtest::readBytes;
using jpegpngtest::sameAsDecoder;

// Exercises the JPEG reader in two ways: through _Read_File, which returns a bitmap, or null with
// a text in _LastError, and through CReadJPEG itself, where the test supplies the stream, the
// stride and the row pointers. The fixture keeps its files in one temporary directory shared by
// the suite, so a name used twice replaces the earlier file. Good pictures are compared with
// libjpegDecode; bad ones are made by overwriting, cutting or repeating bytes of a good file at
// offsets found by marker. Direct use follows a fixed order: set file, ReadHeader, set stride and
// rows, ReadRows, Finish.
class ReadJpeg : public testing::Test {
protected:
    static void SetUpTestSuite() { dir = new imagetest::TempDir; }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // A JPEG made by ImageMagick from a plasma picture (not hand-made pixels).
    static std::string make(const std::string& name, int width, int height,
                            const std::string& options) {
        const std::string path = dir->path() + "/" + name + ".jpg";
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // This is an EXPECT because a fatal assertion cannot stand in a function that returns a
        // value. The path is returned even when the conversion failed.
        EXPECT_TRUE(convert("-size " + size + " -seed 5 plasma:fractal " + options + " " + path))
            << name;
        return path;
    }

    static std::string write(const std::string& name, const Bytes& bytes) {
        return dir->write(name, bytes);
    }

    static imagetest::TempDir* dir;
};
imagetest::TempDir* ReadJpeg::dir = nullptr;

// The last error is cleared before the read, so a text left by an earlier failure cannot pass for
// the one expected here.
HBITMAP readAndExpectFailure(const std::string& path, const char* text) {
    std::strcpy(_LastError, "");
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    EXPECT_EQ(bitmap, nullptr) << path;
    EXPECT_STREQ(_RastrelGetLastError(), text) << path;
    return bitmap;
}

TEST_F(ReadJpeg, PixelsEqualLibjpegsOwnDecode) {
    struct Case {
        const char* name;
        int width, height;
        const char* options;
        // Grey files must give an 8-bit section and colour files a 24-bit one, whatever the
        // sampling or scan order.
        int bitCount;
    } cases[] = {
        {"colour_420", 67, 41, "-quality 85", 24},
        {"colour_444", 33, 17, "-sampling-factor 1x1 -quality 92", 24},
        {"colour_422", 50, 31, "-sampling-factor 2x1", 24},
        {"progressive", 67, 41, "-interlace Plane", 24},
        {"progressive_444", 19, 23, "-interlace Plane -sampling-factor 1x1", 24},
        {"grey", 67, 41, "-colorspace Gray", 8},
        {"grey_progressive", 45, 29, "-colorspace Gray -interlace Plane", 8},
        {"one_pixel", 1, 1, "", 24},
        {"one_row", 17, 1, "", 24},
        {"one_column", 1, 33, "-colorspace Gray", 8},
        {"restarts", 64, 40, "-define jpeg:restart-interval=1", 24},
        {"low_quality", 29, 37, "-quality 5", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c.name, c.width, c.height, c.options);
        const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
        const auto dib = jpegpngtest::dibOf(bitmap);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->bitCount, c.bitCount);
        EXPECT_TRUE(sameAsDecoder(bitmap, libjpegDecode(path)));
        DeleteObject(bitmap);
    }
}

TEST_F(ReadJpeg, GreySectionHasTheGreyRampAndColourIsBlueFirst) {
    // Pure colours survive JPEG closely enough to tell the channels apart.
    const std::string red = make("red", 16, 16, "-fill red -draw 'color 0,0 reset'");
    const HBITMAP bitmap = _Read_File(red.c_str(), nullptr);
    ASSERT_NE(bitmap, nullptr);
    const imagetest::Pixels pixels = imagetest::pixelsOf(bitmap);
    ASSERT_EQ(pixels.width, 16);
    // A pixel from the middle of a picture of one colour. If red and blue were exchanged, b would
    // be the channel above 240 and both checks would fail.
    const imagetest::Bgr centre = pixels.at(8, 8);
    EXPECT_GT(centre.r, 240);
    EXPECT_LT(centre.b, 16);
    EXPECT_LT(centre.g, 16);
    DeleteObject(bitmap);

    const std::string grey = make("grey_ramp", 8, 8, "-colorspace Gray");
    const HBITMAP greyBitmap = _Read_File(grey.c_str(), nullptr);
    ASSERT_NE(greyBitmap, nullptr);
    const auto dib = jpegpngtest::dibOf(greyBitmap);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->bitCount, 8);
    // Through the colour table each grey byte reads back as that level in all three channels.
    const imagetest::Pixels greyPixels = imagetest::pixelsOf(greyBitmap);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // The raw byte in the section is the palette index, while pixelsOf gives the colour
            // after the table lookup. They agree only if entry n of the table is the grey level n.
            const unsigned char level = dib->row(y)[x];
            EXPECT_EQ(greyPixels.at(x, y), (imagetest::Bgr{level, level, level}));
        }
    }
    DeleteObject(greyBitmap);
}

// CMYK comes out as colour (test_read_jpeg_cmyk.cpp compares the pixels), not as four bytes
// a pixel that the section cannot hold.
TEST_F(ReadJpeg, CmykGivesAColourSection) {
    const std::string path = make("cmyk", 5, 4, "-colorspace CMYK");
    const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
    ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
    const auto dib = jpegpngtest::dibOf(bitmap);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->width, 5);
    EXPECT_EQ(dib->height, 4);
    EXPECT_EQ(dib->bitCount, 24);
    DeleteObject(bitmap);
}

// The expected messages are the range, a reset to 0, one position after each full ten rows and a
// closing reset. A remainder reports nothing: 29 rows give 10 and 20 only, and 9 rows give no
// position between the two resets.
TEST_F(ReadJpeg, ProgressEveryTenScanlineCalls) {
    struct Case {
        int height;
        std::vector<std::string> positions;
    } cases[] = {
        {100,
         {"SETPOS 10", "SETPOS 20", "SETPOS 30", "SETPOS 40", "SETPOS 50", "SETPOS 60", "SETPOS 70",
          "SETPOS 80", "SETPOS 90", "SETPOS 100"}},
        {29, {"SETPOS 10", "SETPOS 20"}},
        {9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const std::string path = make("rows" + std::to_string(c.height), 7, c.height, "");
        imagetest::ProgressRecorder progress;
        const HBITMAP bitmap = _Read_File(path.c_str(), progress.window());
        ASSERT_NE(bitmap, nullptr);
        std::vector<std::string> expected = {"SETRANGE 0.." + std::to_string(c.height), "SETPOS 0"};
        expected.insert(expected.end(), c.positions.begin(), c.positions.end());
        expected.push_back("SETPOS 0");
        EXPECT_EQ(imagetest::describe(progress.messages()), expected);
        DeleteObject(bitmap);
    }
}

// Where the first scan's entropy-coded data ends: the next marker that is neither a stuffed
// byte nor a restart.
size_t endOfFirstScan(const Bytes& jpeg) {
    const size_t scan = markerOffset(jpeg, 0xDA);
    // The segment length is big-endian and counts its own two bytes but not the marker. A length
    // field of 00 0C therefore puts the first data byte at scan + 2 + 12.
    const size_t header = scan + 2 + (size_t{jpeg[scan + 2]} << 8 | jpeg[scan + 3]);
    for (size_t i = header; i + 1 < jpeg.size(); ++i) {
        // In entropy-coded data a 0xFF byte is followed by 0x00, and D0 to D7 are restart markers
        // that belong to the scan, so neither ends it.
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)) {
            return i;
        }
    }
    return jpeg.size();
}

// Two ranges have a fixed outcome: no bitmap up to the scan marker, and a bitmap once at least one
// byte of the first scan's data is there. A cut inside the scan header, or after the first scan of
// a progressive file, may go either way, but a failure must still leave a text.
TEST_F(ReadJpeg, TruncatedFilesFailBeforeTheScanAndCompleteWithinIt) {
    for (const char* options : {"-quality 90", "-interlace Plane"}) {
        SCOPED_TRACE(options);
        const Bytes whole = readBytes(make("whole", 24, 20, options));
        const size_t scan = markerOffset(whole, 0xDA);
        ASSERT_NE(scan, std::string::npos);
        const size_t scanData = scan + 2 + (size_t{whole[scan + 2]} << 8 | whole[scan + 3]);
        const size_t scanEnd = endOfFirstScan(whole);
        // The shortest cut keeps the two bytes of the start-of-image marker, and the longest lacks
        // just the last byte of the file.
        for (size_t length = 2; length < whole.size(); ++length) {
            const std::string path =
                write("cut.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            std::strcpy(_LastError, "");
            const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
            if (bitmap == nullptr) {
                // Every failure carries libjpeg's text.
                EXPECT_STRNE(_LastError, "") << length;
            }
            if (length <= scan) {
                // libjpeg meets the end before any picture data.
                EXPECT_EQ(bitmap, nullptr) << length;
            } else if (length > scanData && length <= scanEnd) {
                // Within the first scan the rest is filled in with a warning.
                EXPECT_NE(bitmap, nullptr) << length << ": " << _LastError;
            }
            if (bitmap != nullptr) {
                DeleteObject(bitmap);
            }
        }
    }
}

TEST_F(ReadJpeg, DamagedHeadersEndInLibjpegsTexts) {
    const Bytes whole = readBytes(make("damage", 16, 8, "-quality 80"));
    const size_t frame = markerOffset(whole, 0xC0);
    const size_t tables = markerOffset(whole, 0xDB);
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(tables, std::string::npos);

    struct Case {
        const char* name;
        // Offset of the first byte to overwrite. From the 0xFF of a marker, +2 is the length
        // field; in a frame header +4 is the precision, +5 the height and +7 the width.
        size_t at;
        Bytes bytes;
        const char* text;
    } cases[] = {
        // A marker segment shorter than its own length field.
        {"bogus_length", tables + 2, {0x00, 0x01}, "Bogus marker length"},
        {"precision", frame + 4, {12}, "Unsupported JPEG data precision 12"},
        {"zero_width", frame + 7, {0x00, 0x00}, "Empty JPEG image (DNL not supported)"},
        // A reserved marker code where the first segment stands.
        {"unknown_marker", 2, {0xFF, 0x02}, "Unsupported marker type 0x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = whole;
        // The bytes are replaced in place, so the file keeps its length and the rest of its
        // structure, and the one damaged field is what libjpeg stumbles over.
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<long>(c.at));
        const std::string path = write(std::string(c.name) + ".jpg", damaged);
        std::strcpy(_LastError, "");
        EXPECT_EQ(_Read_File(path.c_str(), nullptr), nullptr);
        EXPECT_STREQ(_LastError, c.text);
    }
}

// Sets the frame's height and width (big-endian 16-bit each after the precision byte).
Bytes withSize(Bytes jpeg, unsigned char frameMarker, unsigned width, unsigned height) {
    // The marker must be the one the file really has, 0xC0 for baseline or 0xC2 for progressive,
    // since the offset is used without a check. A height of 65000 is 0xFDE8 and is stored as FD,
    // then E8.
    const size_t frame = markerOffset(jpeg, frameMarker);
    jpeg[frame + 5] = static_cast<unsigned char>(height >> 8);
    jpeg[frame + 6] = static_cast<unsigned char>(height);
    jpeg[frame + 7] = static_cast<unsigned char>(width >> 8);
    jpeg[frame + 8] = static_cast<unsigned char>(width);
    return jpeg;
}

// Only the size fields are changed, so the files stay small while claiming huge pictures. 65000 by
// 65000 in colour would take over 12 GB. 24000 by 24000 in grey is 576 million bytes and passes
// the cap, but libjpeg holds a progressive picture as two-byte coefficients, which doubles that.
TEST_F(ReadJpeg, HugePicturesFailBeforeAnythingPictureSizedIsAllocated) {
    const Bytes baseline = readBytes(make("small", 16, 16, ""));
    const Bytes progressive = readBytes(make("small_progressive", 16, 16,
                                             "-colorspace Gray "
                                             "-interlace Plane"));
    // Over the section's cap: refused from the header alone.
    readAndExpectFailure(write("huge.jpg", withSize(baseline, 0xC0, 65000, 65000)),
                         "JPEG Image Too Large");
    // Within the cap for the section, but a progressive file's coefficients would need more
    // than libjpeg is allowed to allocate.
    readAndExpectFailure(write("huge_progressive.jpg", withSize(progressive, 0xC2, 24000, 24000)),
                         "Backing store not supported");
}

TEST_F(ReadJpeg, AFileOfEndlessScansIsRefused) {
    const Bytes whole = readBytes(make("scans", 16, 16, "-colorspace Gray -interlace Plane"));
    // The last scan, from its marker up to the end-of-image marker, repeated: each repeat is
    // a legal but pointless refinement that libjpeg would otherwise walk the picture for.
    size_t last = std::string::npos;
    // Walks from one scan marker to the next and keeps the last one found. Each search starts two
    // bytes on, past the marker just seen, and its result counts from there, hence at + 2 + next.
    for (size_t at = markerOffset(whole, 0xDA); at != std::string::npos;) {
        last = at;
        const Bytes rest(whole.begin() + static_cast<long>(at + 2), whole.end());
        const size_t next = markerOffset(rest, 0xDA);
        at = next == std::string::npos ? std::string::npos : at + 2 + next;
    }
    ASSERT_NE(last, std::string::npos);
    // The last two bytes of the file are the end-of-image marker. They are left out of both the
    // repeated scan and the copied file, because a decoder stops at that marker and would not see
    // the scans added after it.
    const Bytes scan(whole.begin() + static_cast<long>(last), whole.end() - 2);
    Bytes endless(whole.begin(), whole.end() - 2);
    for (int i = 0; i < 600; ++i) {
        endless.insert(endless.end(), scan.begin(), scan.end());
    }
    // The end-of-image marker goes back on after the 600 copies, so the number of scans is the
    // only thing wrong with the file.
    endless.push_back(0xFF);
    endless.push_back(0xD9);
    readAndExpectFailure(write("endless.jpg", endless), "JPEG File Has Too Many Scans");
}

TEST_F(ReadJpeg, TheErrorRoutineLeavesNothingForTheReaderToReleaseAgain) {
    // Driven directly: the error tears libjpeg down, and the reader's destructor must then
    // leave it alone (the sanitizers see a double release or a leak).
    Bytes damaged = readBytes(make("direct", 8, 8, ""));
    // The precision byte of the frame header, set to a value this libjpeg refuses, so the error is
    // raised inside ReadHeader.
    damaged[markerOffset(damaged, 0xC0) + 4] = 12;
    const std::string path = write("direct_damaged.jpg", damaged);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Declared outside the block so that it outlives the reader built on it. The reader is
    // destroyed at the end of the block, while the stream is still open; closing the stream is
    // left to the test.
    ImageInfo info;
    {
        CReadJPEG reader(info);
        reader.file = file;
        try {
            reader.ReadHeader(info);
            ADD_FAILURE() << "ReadHeader succeeded";
        } catch (const RastrelError& error) {
            EXPECT_STREQ(error.message, "Unsupported JPEG data precision 12");
        }
    }
    std::fclose(file);
}

// Takes the place of _Read_File: the test lays out the rows itself, which lets it look at the
// padding and at the record's fields. Grey must report a 256-entry palette, and colour none.
TEST_F(ReadJpeg, DrivenDirectlyTheReaderFillsTheRecordAndOnlyThePixels) {
    struct Case {
        const char* options;
        int bytesPerPixel;
        int paletteSize;
    } cases[] = {{"-colorspace Gray", 1, 256}, {"", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerPixel);
        const std::string path = make("direct_rows", 7, 23, c.options);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ImageInfo info;
        CReadJPEG reader(info);
        reader.file = file;
        reader.ReadHeader(info);
        EXPECT_EQ(info.width, 7);
        EXPECT_EQ(info.height, 23);
        EXPECT_EQ(info.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(info.paletteSize, c.paletteSize);

        // Padding bytes hold a mark the reader must leave alone.
        info.stride = 24;
        Bytes block(static_cast<size_t>(info.stride) * 23, 0xA5);
        std::vector<unsigned char*> rows;
        for (int32_t y = 0; y < 23; ++y) {
            // One pointer for each row, top row first. The vector and the block must stay alive
            // until ReadRows is done, because info.rows points into the vector.
            rows.push_back(block.data() + static_cast<size_t>(y) * info.stride);
        }
        info.rows = rows.data();
        EXPECT_EQ(reader.ReadRows(info), 23);
        EXPECT_EQ(info.readProgress, 23);
        reader.Finish(info);
        // The stream is closed while the reader still exists, so after Finish its destructor must
        // manage without the file.
        std::fclose(file);

        const jpegpngtest::Decoded reference = libjpegDecode(path);
        for (int32_t y = 0; y < 23; ++y) {
            const size_t used = static_cast<size_t>(7 * c.bytesPerPixel);
            for (size_t i = 0; i < used; ++i) {
                // The reader stores blue first and the reference red first, so the index is
                // mirrored within each pixel: bytes 3, 4 and 5 are compared with samples 5, 4 and
                // 3. Grey needs no change.
                const size_t sample = c.bytesPerPixel == 3 ? i - i % 3 + (2 - i % 3) : i;
                ASSERT_EQ(rows[static_cast<size_t>(y)][i], reference.row(y)[sample]) << y;
            }
            for (size_t i = used; i < static_cast<size_t>(info.stride); ++i) {
                ASSERT_EQ(rows[static_cast<size_t>(y)][i], 0xA5) << y;
            }
        }
    }
}

} // namespace
