// The GIF encoder: the exact bytes of a small file, the LZW code widths and clears, the
// sub-block framing, and giflib's decode of what we write against our quantizer's output.
#include <gtest/gtest.h>

#include <cstdio>

#include "bitmap_pixels.h"
#include "lzw_encoder.h"
#include "progress_recorder.h"
#include "rastrel.h"
#include "rastrel_error.h"
#include "write_gif.h"
#include "write_support.h"

using namespace writetest;

namespace {

class MemorySink : public LzwBlockSink {
public:
    void writeSubBlock(const unsigned char* block, int length) override {
        ASSERT_EQ(block[0], length - 1);
        blocks.emplace_back(block + 1, block + length);
    }
    Bytes data() const {
        Bytes all;
        for (const Bytes& b : blocks) {
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    std::vector<Bytes> blocks;
};

// Reads codes least significant bit first at widths the caller names.
class CodeReader {
public:
    explicit CodeReader(const Bytes& data) : bytes(data) {}
    int read(int width) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= bytes.size()) {
                return -1;
            }
            code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        }
        return code;
    }
    size_t bitsLeft() const { return bytes.size() * 8 - bit; }

private:
    const Bytes& bytes;
    size_t bit = 0;
};

// Pixels in which no two neighbours ever repeat a pair: for each odd step d, the run
// 0, d, 2d, ... 255d (mod 256). Every pixel then starts a new string, so every code written is
// the previous pixel itself and the table grows by one code per pixel.
Bytes distinctPairs(size_t count) {
    Bytes out;
    for (int d = 1; out.size() < count; d = (d + 2) % 256) {
        for (int k = 0; k < 256 && out.size() < count; ++k) {
            out.push_back(static_cast<unsigned char>(k * d));
        }
    }
    return out;
}

std::string writeGif(const Pixels& picture, const std::string& path, HWND progress = nullptr) {
    Bitmap bitmap(picture);
    if (_Write_File(path.c_str(), 75, bitmap.get(), progress) != 1) {
        return _RastrelGetLastError();
    }
    return "";
}

} // namespace

TEST(WriteGif, OnePixelFileIsExactly799Bytes) {
    imagetest::TempDir dir;
    const std::string path = dir.path() + "/one.gif";
    ASSERT_EQ(writeGif(makePixels(1, 1, [](int, int) { return Bgr{30, 20, 10}; }), path), "");
    Bytes expected = {'G', 'I', 'F', '8', '7', 'a', 0x01, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x00};
    // Entry 0 is the colour's cell centre, red first; the other 255 entries are black.
    const Bytes entry0 = {12, 22, 28};
    expected.insert(expected.end(), entry0.begin(), entry0.end());
    expected.insert(expected.end(), 255 * 3, 0);
    const Bytes tail = {0x2C, 0,    0,    0,    0,    0x01, 0x00, 0x01, 0x00,
                        0x00, 0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B};
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(expected.size(), 799u);
    EXPECT_EQ(fileBytes(path), expected);
}

TEST(WriteGif, CodeWidthsGrowAfterTheLastCodeOfEachWidthAndClearAfter4095) {
    const Bytes pixels = distinctPairs(9000);
    MemorySink sink;
    {
        LzwEncoder coder(sink);
        coder.startCodes(9);
        coder.addPixels(pixels.data(), static_cast<int64_t>(pixels.size()));
        coder.endCodes();
    }
    const Bytes data = sink.data();
    CodeReader reader(data);
    ASSERT_EQ(reader.read(9), 256) << "a clear code opens the stream";
    int width = 9;
    int lastAssigned = 257;
    int clears = 0;
    std::vector<std::pair<int, int>> growth; // (code just assigned, width from then on)
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(reader.read(width), pixels[i]) << "pixel " << i << " at width " << width;
        if (i + 1 == pixels.size()) {
            break; // the last pixel is written by the end of the stream, adding no code
        }
        // The code written right after the last code of a width was assigned still has the
        // old width; the ones after it are one bit wider.
        if (width < 12 && lastAssigned == (1 << width) - 1) {
            ++width;
            growth.emplace_back(lastAssigned, width);
        }
        if (lastAssigned == 4095) {
            ASSERT_EQ(reader.read(12), 256) << "clear after code 4095, pixel " << i;
            ++clears;
            width = 9;
            lastAssigned = 257;
        } else {
            ++lastAssigned;
        }
    }
    EXPECT_EQ(reader.read(width), 257) << "end code";
    EXPECT_LT(reader.bitsLeft(), 8u);
    EXPECT_EQ(clears, 2);
    const std::vector<std::pair<int, int>> expectedGrowth = {{511, 10}, {1023, 11}, {2047, 12},
                                                             {511, 10}, {1023, 11}, {2047, 12},
                                                             {511, 10}, {1023, 11}};
    EXPECT_EQ(growth, expectedGrowth);
}

TEST(WriteGif, RepeatedStringsBecomeLongerCodes) {
    // A run of one value: the strings grow 1, 2, 3, ... so 10 pixels take codes for 1, 2, 3, 4.
    MemorySink sink;
    LzwEncoder coder(sink);
    coder.startCodes(3); // two-bit pixels
    const Bytes run(10, 1);
    coder.addPixels(run.data(), 10);
    coder.endCodes();
    const Bytes data = sink.data();
    CodeReader reader(data);
    std::vector<int> codes;
    for (int i = 0; i < 6; ++i) {
        codes.push_back(reader.read(i < 4 ? 3 : 4));
    }
    // clear 4, "1" literal, "11" = 6, "111" = 7, then 4 bits: "1111" = 8, end 5.
    EXPECT_EQ(codes, (std::vector<int>{4, 1, 6, 7, 8, 5}));
}

TEST(WriteGif, SubBlocksAreFullAndNeverEmpty) {
    // Codes of 9 bits: n literal pixels plus clear and end take ceil(9 (n + 2) / 8) bytes.
    struct Case {
        size_t pixels;
        std::vector<size_t> blocks;
    };
    const Case cases[] = {
        {224, {255}},    // exactly one full block, nothing after it
        {225, {255, 1}}, // nine more bits spill into a second block
        {1, {4}},
        {0, {3}}, // no pixel: only the clear and end codes, no pending string
    };
    for (const Case& c : cases) {
        MemorySink sink;
        LzwEncoder coder(sink);
        coder.startCodes(9);
        const Bytes pixels = distinctPairs(c.pixels);
        coder.addPixels(pixels.data(), static_cast<int64_t>(pixels.size()));
        coder.endCodes();
        std::vector<size_t> lengths;
        for (const Bytes& b : sink.blocks) {
            lengths.push_back(b.size());
        }
        EXPECT_EQ(lengths, c.blocks) << c.pixels << " pixels";
    }
}

TEST(WriteGif, GiflibReadsOurQuantizerOutputExactly) {
    struct Case {
        const char* name;
        Pixels picture;
    };
    const Case cases[] = {
        {"photo", photoLike(203, 151, 5)},
        {"wide noise", makePixels(700, 41,
                                  [](int x, int y) {
                                      const uint32_t h = (x * 73856093u) ^ (y * 19349663u);
                                      return Bgr{static_cast<unsigned char>(h),
                                                 static_cast<unsigned char>(h >> 8),
                                                 static_cast<unsigned char>(h >> 16)};
                                  })},
        {"one column", photoLike(1, 300, 2)},
        {"few colours",
         makePixels(33, 17,
                    [](int x, int y) {
                        return (x / 4 + y / 3) % 2 ? Bgr{0, 128, 255} : Bgr{255, 255, 0};
                    })},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/picture.gif";
        ASSERT_EQ(writeGif(c.picture, path), "") << c.name;
        const Quantized q = quantize(c.picture);
        const GifView gif = readGif(path);
        ASSERT_EQ(gif.error, "") << c.name;
        EXPECT_EQ(gif.imageCount, 1);
        EXPECT_EQ(gif.screenWidth, c.picture.width);
        EXPECT_EQ(gif.screenHeight, c.picture.height);
        EXPECT_EQ(gif.imageWidth, c.picture.width);
        EXPECT_EQ(gif.imageHeight, c.picture.height);
        EXPECT_FALSE(gif.interlaced);
        EXPECT_FALSE(gif.localTable);
        ASSERT_EQ(gif.globalTable.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(gif.globalTable[i], q.palette[i]) << c.name << " entry " << i;
        }
        EXPECT_EQ(gif.indices, q.indices) << c.name;
        const Bytes bytes = fileBytes(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
        EXPECT_EQ(bytes[bytes.size() - 2], 0x00);
        EXPECT_EQ(bytes.back(), ';');
    }
}

TEST(WriteGif, BigAndOddPicturesAreThePlainFileWithItsMessages) {
    // In the shape the entry point picks: many bands with the coder on its own thread and two
    // counting threads, heights that are no multiple of the band, rows wider than a band.
    struct Case {
        const char* name;
        Pixels picture;
    };
    const Case cases[] = {
        {"34 bands of 33 rows, the last of 11", photoLike(2000, 1100, 7)},
        {"5 bands of 107 rows, the last of 29", noiseLike(613, 457, 8)},
        {"a band and one row", photoLike(256, 257, 11)},
        {"one row wider than a band", photoLike(70001, 1, 9)},
        {"three rows, each wider than a band", noiseLike(65537, 3, 10)},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imagetest::ProgressRecorder plainProgress;
        const std::string plainPath = dir.path() + "/plain.gif";
        FILE* file = std::fopen(plainPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        writePlainGif(c.picture, file, plainProgress.window());
        ASSERT_EQ(std::fclose(file), 0);
        std::vector<std::string> expected = {"SETRANGE 0.." + std::to_string(c.picture.height),
                                             "SETPOS 0", "SETSTEP 1"};
        for (const std::string& m : imagetest::describe(plainProgress.messages())) {
            expected.push_back(m);
        }
        expected.push_back("SETPOS 0");

        imagetest::ProgressRecorder progress;
        const std::string path = dir.path() + "/banded.gif";
        ASSERT_EQ(writeGif(c.picture, path, progress.window()), "");
        EXPECT_EQ(fileBytes(path), fileBytes(plainPath));
        EXPECT_EQ(imagetest::describe(progress.messages()), expected);
    }
}

TEST(WriteGif, SizesBeyond16BitsKeepTheirLowBits) {
    imagetest::TempDir dir;
    const std::string path = dir.path() + "/wide.gif";
    ASSERT_EQ(writeGif(makePixels(65537, 1, [](int, int) { return Bgr{1, 2, 3}; }), path), "");
    const Bytes bytes = fileBytes(path);
    EXPECT_EQ(le16(bytes, 6), 1); // screen width
    EXPECT_EQ(le16(bytes, 8), 1); // screen height
    const size_t image = 13 + 768;
    ASSERT_EQ(bytes[image], ',');
    EXPECT_EQ(le16(bytes, image + 5), 1); // image width
    EXPECT_EQ(le16(bytes, image + 7), 1); // image height
}

TEST(WriteGif, ProgressMovesEveryEighthRowThenToTheEnd) {
    imagetest::TempDir dir;
    imagetest::ProgressRecorder progress;
    ASSERT_EQ(writeGif(photoLike(3, 17, 1), dir.path() + "/p.gif", progress.window()), "");
    EXPECT_EQ(imagetest::describe(progress.messages()),
              (std::vector<std::string>{"SETRANGE 0..17", "SETPOS 0", "SETSTEP 1", "SETPOS 0",
                                        "SETPOS 8", "SETPOS 16", "SETPOS 17", "SETPOS 0"}));
}

TEST(WriteGif, HeaderSizesTheTableByTheColourCount) {
    // Rows that already hold indices (one byte per pixel) are written as they are.
    struct Case {
        int colors;
        unsigned char flags;
        size_t tableEntries;
        unsigned char codeSize;
    };
    const Case cases[] = {
        {1, 0x80, 2, 2}, {2, 0x80, 2, 2},     {3, 0x91, 4, 2},
        {5, 0xA2, 8, 3}, {200, 0xF7, 256, 8}, {256, 0xF7, 256, 8},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        unsigned char store[768] = {};
        unsigned char* planes[3] = {store, store + 256, store + 512};
        for (int i = 0; i < 256; ++i) {
            store[i] = static_cast<unsigned char>(i);             // blue
            store[256 + i] = static_cast<unsigned char>(255 - i); // green
            store[512 + i] = 7;                                   // red
        }
        Bytes indices(6 * 4);
        for (size_t i = 0; i < indices.size(); ++i) {
            indices[i] = static_cast<unsigned char>(i % c.colors);
        }
        unsigned char* rows[4];
        for (int y = 0; y < 4; ++y) {
            rows[y] = indices.data() + 6 * y;
        }
        ImageInfo info;
        info.width = 6;
        info.height = 4;
        info.bytesPerPixel = 1;
        info.bitsPerSample = 8;
        info.paletteSize = c.colors;
        info.palette = planes;
        info.rows = rows;
        const std::string path = dir.path() + "/indexed.gif";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        {
            CWriteGIF writer(info);
            EXPECT_FALSE(info.indexed);
            writer.file = file;
            writer.WriteHeader(info);
            writer.WriteRows(info, 4);
            writer.Finish(info);
        }
        ASSERT_EQ(std::fclose(file), 0);
        const Bytes bytes = fileBytes(path);
        EXPECT_EQ(bytes[10], c.flags) << c.colors;
        EXPECT_EQ(bytes[13 + 3 * c.tableEntries + 10], c.codeSize) << c.colors;
        const GifView gif = readGif(path);
        ASSERT_EQ(gif.error, "") << c.colors;
        ASSERT_EQ(gif.globalTable.size(), c.tableEntries);
        for (size_t i = 0; i < c.tableEntries; ++i) {
            const Bgr expected =
                static_cast<int>(i) < c.colors
                    ? Bgr{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7}
                    : Bgr{0, 0, 0};
            ASSERT_EQ(gif.globalTable[i], expected) << c.colors << " entry " << i;
        }
        EXPECT_EQ(gif.indices, indices) << c.colors;
    }
}

TEST(WriteGif, ConstructorAsksForIndicesAndCapsThePalette) {
    struct Case {
        int bytesPerPixel;
        int paletteSize;
        bool indexed;
        int paletteAfter;
    };
    const Case cases[] = {
        {3, 300, true, 256}, {3, 256, true, 256}, {3, -5, true, -5}, {1, 300, false, 300}};
    for (const Case& c : cases) {
        ImageInfo info;
        info.bytesPerPixel = c.bytesPerPixel;
        info.paletteSize = c.paletteSize;
        CWriteGIF writer(info);
        EXPECT_EQ(info.indexed, c.indexed);
        EXPECT_EQ(info.paletteSize, c.paletteAfter);
    }
}

TEST(WriteGif, MoreThan256ColoursIsRefused) {
    ImageInfo info;
    info.bytesPerPixel = 1;
    info.paletteSize = 257;
    info.width = info.height = 1;
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    CWriteGIF writer(info);
    writer.file = file;
    try {
        writer.WriteHeader(info);
        ADD_FAILURE() << "no failure";
    } catch (const RastrelError& error) {
        EXPECT_STREQ(error.message, "Invalid Number of Colors");
    }
    std::fclose(file);
}

TEST(WriteGif, CellCentreColoursSurviveAWriteAndOurOwnRead) {
    // With every colour at the centre of its cell, the palette holds the colours themselves
    // and no pixel carries an error, so the picture comes back unchanged.
    struct Case {
        int32_t width, height;
        int colours;
    };
    const Case cases[] = {{1, 1, 1}, {64, 48, 256}, {37, 29, 100}, {300, 2, 7}};
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        std::vector<Bgr> colours;
        for (int i = 0; i < c.colours; ++i) {
            // Spread over the cube: distinct cells, each colour its cell's centre.
            const int b = (i * 7) % 32, g = (i * 13 + i / 32) % 64, r = (i * 5 + i / 8) % 32;
            colours.push_back(Bgr{static_cast<unsigned char>(8 * b + 4),
                                  static_cast<unsigned char>(4 * g + 2),
                                  static_cast<unsigned char>(8 * r + 4)});
        }
        const Pixels picture = makePixels(c.width, c.height, [&](int x, int y) {
            return colours[static_cast<size_t>(x * 31 + y * 17) % colours.size()];
        });
        const std::string path = dir.path() + "/centres.gif";
        ASSERT_EQ(writeGif(picture, path), "") << c.width << "x" << c.height;
        HBITMAP read = _Read_File(path.c_str(), nullptr);
        ASSERT_NE(read, nullptr) << _RastrelGetLastError();
        const Pixels back = imagetest::pixelsOf(read);
        DeleteObject(read);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.data, picture.data) << c.width << "x" << c.height;
    }
}
