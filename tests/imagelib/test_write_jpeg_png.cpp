// JPEG and PNG files written through _Write_File: what libjpeg and libpng read back, the
// chunks and settings in the files, the progress cadence, and failures of the output and of
// the libraries themselves.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "jpeg_png_support.h"
#include "rastrel.h"
#include "support.h"
#include "write_support.h"

namespace {

using jpegpngtest::Bytes;
using jpegpngtest::Decoded;
using jpegpngtest::libjpegDecode;
using jpegpngtest::readBytes;
using writetest::Bgr;
using writetest::Pixels;

// What libpng's simplified reader makes of the file: red, green, blue bytes.
Decoded pngAsRgb(const std::string& path) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int32_t>(image.width);
    out.height = static_cast<int32_t>(image.height);
    out.channels = 3;
    out.data.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.data.data(), 0, nullptr) == 0) {
        out.error = image.message;
    }
    png_image_free(&image);
    return out;
}

testing::AssertionResult samePixels(const Pixels& picture, const Decoded& decoded,
                                    int tolerance = 0) {
    if (!decoded.error.empty()) {
        return testing::AssertionFailure() << "decoder: " << decoded.error;
    }
    if (decoded.width != picture.width || decoded.height != picture.height ||
        decoded.channels != 3) {
        return testing::AssertionFailure()
               << "decoded " << decoded.width << "x" << decoded.height << "x" << decoded.channels;
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr want = picture.at(x, y);
            const unsigned char* got = decoded.row(y) + x * 3;
            if (std::abs(got[0] - want.r) > tolerance || std::abs(got[1] - want.g) > tolerance ||
                std::abs(got[2] - want.b) > tolerance) {
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << int{got[0]} << "," << int{got[1]}
                       << "," << int{got[2]} << " for " << int{want.r} << "," << int{want.g} << ","
                       << int{want.b};
            }
        }
    }
    return testing::AssertionSuccess();
}

// Peak signal-to-noise ratio of the decoded file against the picture, in dB.
double psnr(const Pixels& picture, const Decoded& decoded) {
    double squares = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr want = picture.at(x, y);
            const unsigned char* got = decoded.row(y) + x * 3;
            const double dr = got[0] - want.r, dg = got[1] - want.g, db = got[2] - want.b;
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mean = squares / (3.0 * picture.width * picture.height);
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

// libjpeg called directly on the picture: red-first rows, its defaults, and a quality when
// one is given.
Bytes libjpegEncode(const Pixels& picture, int quality = -1) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (quality >= 0) {
        jpeg_set_quality(&cinfo, quality, TRUE);
    }
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(picture.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Bgr c = picture.at(x, static_cast<int32_t>(cinfo.next_scanline));
            row[static_cast<size_t>(x) * 3] = c.r;
            row[static_cast<size_t>(x) * 3 + 1] = c.g;
            row[static_cast<size_t>(x) * 3 + 2] = c.b;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

class WriteJpegPng : public testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    // Writes the picture and expects success.
    std::string write(const Pixels& picture, const std::string& name, int quality = 75,
                      HWND progress = nullptr) {
        const writetest::Bitmap bitmap(picture);
        const std::string file = path(name);
        EXPECT_EQ(_Write_File(file.c_str(), quality, bitmap.get(), progress), 1)
            << name << ": " << _RastrelGetLastError();
        return file;
    }

    imagetest::TempDir dir;
};

Pixels solid(int32_t width, int32_t height, Bgr colour) {
    return writetest::makePixels(width, height, [&](int32_t, int32_t) { return colour; });
}

TEST_F(WriteJpegPng, PureColoursKeepTheirChannels) {
    struct Case {
        const char* name;
        Bgr colour; // blue, green, red as the bitmap holds it
    } cases[] = {
        {"red", {0, 0, 255}},
        {"green", {0, 255, 0}},
        {"blue", {255, 0, 0}},
        {"orange", {0, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels picture = solid(24, 16, c.colour);
        EXPECT_TRUE(samePixels(picture, pngAsRgb(write(picture, std::string(c.name) + ".png"))));
        // JPEG's colour conversion and quantization move a pure colour by a few levels.
        EXPECT_TRUE(
            samePixels(picture, libjpegDecode(write(picture, std::string(c.name) + ".jpg")), 8));
    }
}

TEST_F(WriteJpegPng, PngHoldsThePictureExactlyInOnlyTheThreeChunks) {
    for (const auto& [width, height] : {std::pair{1, 1}, {5, 3}, {17, 9}, {64, 41}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Pixels picture = writetest::photoLike(width, height, 3);
        const std::string file = write(picture, "photo.PNG");
        EXPECT_TRUE(samePixels(picture, pngAsRgb(file)));
        const Bytes bytes = readBytes(file);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
                  (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        std::vector<std::string> chunks = jpegpngtest::pngChunkTypes(bytes);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        for (size_t i = 1; i + 1 < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i], "IDAT");
        }
        // 8-bit RGB, not interlaced.
        const size_t ihdr = jpegpngtest::chunkOffset(bytes, "IHDR");
        EXPECT_EQ(bytes[ihdr + 8 + 8], 8);
        EXPECT_EQ(bytes[ihdr + 8 + 9], PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(bytes[ihdr + 8 + 12], PNG_INTERLACE_NONE);
    }
}

TEST_F(WriteJpegPng, JpegIsLibjpegsOwnFileForTheQuality) {
    const Pixels picture = writetest::photoLike(53, 37, 9);
    // 75 is libjpeg's default quality: the same bytes as no quality setting at all.
    EXPECT_EQ(readBytes(write(picture, "q75.jpg", 75)), libjpegEncode(picture));
    struct Case {
        int quality;
        int libjpegQuality;
    } cases[] = {{90, 90}, {30, 30}, {100, 100}, {0, 1}, {-20, 1}, {150, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(readBytes(write(picture, "q.jpg", c.quality)),
                  libjpegEncode(picture, c.libjpegQuality));
    }
    // And it decodes close to the picture.
    EXPECT_GT(psnr(picture, libjpegDecode(write(picture, "q90.jpg", 90))), 27.0);
}

TEST_F(WriteJpegPng, JpegIsLibjpegsOwnFileAtEveryBandBoundary) {
    // The rows reach libjpeg a band of 16 at a time through one reused block: heights around
    // and across band ends, and widths whose rows are padded in the block.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1},  {7, 1},  {3, 15}, {3, 16},   {5, 17},
                                                 {2, 31}, {2, 32}, {9, 33}, {50, 100}, {1, 300}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Pixels picture = writetest::photoLike(width, height, 5);
        EXPECT_EQ(readBytes(write(picture, "band.jpg")), libjpegEncode(picture));
    }
}

TEST_F(WriteJpegPng, ProgressCadence) {
    struct Case {
        const char* name;
        int height;
        std::vector<std::string> positions;
    } cases[] = {
        {"rows.png", 20, {"SETPOS 8", "SETPOS 16", "SETPOS 20"}},
        {"rows.png", 16, {"SETPOS 8", "SETPOS 16"}},
        {"rows.png", 3, {"SETPOS 3"}},
        {"rows.jpg", 20, {"SETPOS 8", "SETPOS 16"}},
        {"rows.jpg", 7, {}},
        // Rows come to the JPEG writer a band of 16 at a time; the cadence runs across bands.
        {"rows.jpg", 16, {"SETPOS 8", "SETPOS 16"}},
        {"rows.jpg", 41, {"SETPOS 8", "SETPOS 16", "SETPOS 24", "SETPOS 32", "SETPOS 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.height));
        imagetest::ProgressRecorder progress;
        write(writetest::photoLike(6, c.height, 1), c.name, 75, progress.window());
        std::vector<std::string> expected = {"SETRANGE 0.." + std::to_string(c.height), "SETPOS 0",
                                             "SETSTEP 1"};
        expected.insert(expected.end(), c.positions.begin(), c.positions.end());
        expected.push_back("SETPOS 0");
        EXPECT_EQ(imagetest::describe(progress.messages()), expected);
    }
}

TEST_F(WriteJpegPng, FailuresEndTheCallWithTheirTextAndLeaveTheFile) {
    // The writer is chosen by the name's ending, so the full disk is reached through links.
    const std::string fullJpeg = path("full.jpg");
    const std::string fullPng = path("full.png");
    ASSERT_EQ(symlink("/dev/full", fullJpeg.c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", fullPng.c_str()), 0);
    struct Case {
        const char* name;
        Pixels picture;
        std::string file;
        const char* text;
    } cases[] = {
        // The full disk met by libjpeg's and libpng's own writes.
        {"jpeg on a full disk", writetest::photoLike(300, 200, 4), fullJpeg,
         "Output file write error --- out of disk space?"},
        {"small jpeg on a full disk", writetest::photoLike(4, 4, 4), fullJpeg,
         "Output file write error --- out of disk space?"},
        {"png on a full disk", writetest::photoLike(300, 200, 4), fullPng, "Write Error"},
        // A picture this small stays in the stream's buffer until the file is closed.
        {"small png on a full disk", writetest::photoLike(4, 4, 4), fullPng, "File Write Error"},
        // Pictures the libraries refuse.
        {"jpeg too wide", solid(70000, 1, {1, 2, 3}), path("wide.jpg"),
         "Maximum supported image dimension is 65500 pixels"},
        {"png too wide", solid(1000001, 1, {1, 2, 3}), path("wide.png"), "Invalid IHDR data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const writetest::Bitmap bitmap(c.picture);
        std::strcpy(_LastError, "");
        EXPECT_EQ(_Write_File(c.file.c_str(), 75, bitmap.get(), nullptr), 0);
        EXPECT_STREQ(_LastError, c.text);
        // The file was created before the writer ran, and stays.
        EXPECT_TRUE(std::filesystem::exists(c.file));
    }
}

} // namespace
