// CMYK and YCCK JPEGs through _Read_File: a 24-bit section as ImageMagick renders the same
// files (Adobe's inverted samples), and a CMYK file without Adobe's marker as its plain ink
// amounts say.
//
// Tolerance: 2 levels a channel. Both sides turn the same decoded samples into colour with the
// same formula, (255 - C) (255 - K) / 255; ImageMagick does it in 16-bit quanta and rounds once
// more on the way out to 8 bits, so results may differ by a level or two, never more.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_png_support.h"
#include "rastrel.h"
#include "support.h"

namespace {

using jpegpngtest::Bytes;

constexpr int kWidth = 37; // odd, so each row of the section has padding
constexpr int kHeight = 23;
constexpr int kTolerance = 2;

// Ink amounts (0 none, 255 full) that sweep every channel, black among them.
unsigned char ink(int x, int y, int c) {
    switch (c) {
    case 0:
        return static_cast<unsigned char>(x * 255 / (kWidth - 1));
    case 1:
        return static_cast<unsigned char>(y * 255 / (kHeight - 1));
    case 2:
        return static_cast<unsigned char>(((x + y) * 7) % 256);
    default:
        return static_cast<unsigned char>(x < kWidth / 3 ? 0 : (x < 2 * kWidth / 3 ? 90 : 200));
    }
}

struct JpegWriteFailure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onWriteError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegWriteFailure*>(cinfo->err)->jump, 1);
}

// A four-component file written with libjpeg: stored as CMYK or YCCK, with or without Adobe's
// marker. Adobe's files hold 255 - ink, as Photoshop writes them.
bool writeFourComponents(const std::string& path, J_COLOR_SPACE stored, bool adobe) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    JpegWriteFailure failure{};
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&failure.pub);
    failure.pub.error_exit = onWriteError;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(kWidth * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 4; ++c) {
                const unsigned char amount = ink(x, y, c);
                row[x * 4 + c] = adobe ? static_cast<JSAMPLE>(255 - amount) : amount;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

// ImageMagick's rendering of the file as 8-bit red, green, blue rows.
jpegpngtest::Decoded imageMagickRgb(const std::string& path, const std::string& out) {
    jpegpngtest::Decoded rgb;
    if (!jpegpngtest::convert(path + " -colorspace sRGB -depth 8 rgb:" + out)) {
        rgb.error = "convert failed on " + path;
        return rgb;
    }
    rgb.width = kWidth;
    rgb.height = kHeight;
    rgb.channels = 3;
    rgb.data = jpegpngtest::readBytes(out);
    if (rgb.data.size() != static_cast<size_t>(kWidth) * kHeight * 3) {
        rgb.error = "ImageMagick gave " + std::to_string(rgb.data.size()) + " bytes";
    }
    return rgb;
}

// libjpeg's own CMYK samples taken as plain ink amounts, turned into colour in floating point.
jpegpngtest::Decoded plainInkRgb(const std::string& path) {
    const jpegpngtest::Decoded cmyk = jpegpngtest::libjpegDecode(path);
    jpegpngtest::Decoded rgb;
    rgb.error = cmyk.error;
    if (!cmyk.error.empty() || cmyk.channels != 4) {
        rgb.error += " (" + std::to_string(cmyk.channels) + " channels)";
        return rgb;
    }
    rgb.width = cmyk.width;
    rgb.height = cmyk.height;
    rgb.channels = 3;
    for (size_t i = 0; i < cmyk.data.size(); i += 4) {
        const double paper = 1.0 - cmyk.data[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            rgb.data.push_back(static_cast<unsigned char>(
                std::lround(255.0 * (1.0 - cmyk.data[i + c] / 255.0) * paper)));
        }
    }
    return rgb;
}

// The section's blue, green, red against the reference's red, green, blue, within tolerance.
testing::AssertionResult closeTo(HBITMAP bitmap, const jpegpngtest::Decoded& reference) {
    const auto dib = jpegpngtest::dibOf(bitmap);
    if (!dib) {
        return testing::AssertionFailure() << "not a DIB section";
    }
    if (dib->bitCount != 24 || dib->width != reference.width || dib->height != reference.height) {
        return testing::AssertionFailure() << dib->width << " x " << dib->height << " at "
                                           << dib->bitCount << " bits";
    }
    int worst = 0;
    for (int32_t y = 0; y < dib->height; ++y) {
        for (int32_t x = 0; x < dib->width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int ours = dib->row(y)[x * 3 + 2 - c];
                const int theirs = reference.row(y)[x * 3 + c];
                worst = std::max(worst, std::abs(ours - theirs));
                if (std::abs(ours - theirs) > kTolerance) {
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << " channel " << c << ": " << ours
                           << " against " << theirs;
                }
            }
        }
    }
    return testing::AssertionSuccess() << "at most " << worst << " apart";
}

class CmykJpeg : public testing::Test {
protected:
    imagetest::TempDir dir;
};

TEST_F(CmykJpeg, ReadsAsTheReferenceRendersIt) {
    jpegpngtest::PngSpec shape;
    shape.width = kWidth;
    shape.height = kHeight;
    const std::string source = dir.write("source.png", jpegpngtest::pngFile(shape));
    const std::string imageMagickCmyk = dir.path() + "/im_cmyk.jpg";
    const std::string progressiveCmyk = dir.path() + "/im_cmyk_progressive.jpg";
    ASSERT_TRUE(jpegpngtest::convert(source + " -colorspace CMYK -quality 92 " + imageMagickCmyk));
    ASSERT_TRUE(jpegpngtest::convert(source + " -colorspace CMYK -interlace JPEG " +
                                     progressiveCmyk));
    const std::string ycck = dir.path() + "/ycck.jpg";
    ASSERT_TRUE(writeFourComponents(ycck, JCS_YCCK, true));
    const std::string adobeCmyk = dir.path() + "/adobe_cmyk.jpg";
    ASSERT_TRUE(writeFourComponents(adobeCmyk, JCS_CMYK, true));
    const std::string plainCmyk = dir.path() + "/plain_cmyk.jpg";
    ASSERT_TRUE(writeFourComponents(plainCmyk, JCS_CMYK, false));
    const std::string out = dir.path() + "/reference.rgb";

    struct Case {
        const char* name;
        std::string path;
        jpegpngtest::Decoded reference;
    } cases[] = {
        {"ImageMagick's CMYK", imageMagickCmyk, imageMagickRgb(imageMagickCmyk, out)},
        {"ImageMagick's progressive CMYK", progressiveCmyk, imageMagickRgb(progressiveCmyk, out)},
        {"libjpeg's YCCK, Adobe", ycck, imageMagickRgb(ycck, out)},
        {"libjpeg's CMYK, Adobe", adobeCmyk, imageMagickRgb(adobeCmyk, out)},
        {"CMYK without Adobe's marker", plainCmyk, plainInkRgb(plainCmyk)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.reference.error.empty()) << c.reference.error;
        std::strcpy(_LastError, "");
        const HBITMAP bitmap = _Read_File(c.path.c_str(), nullptr);
        ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
        EXPECT_TRUE(closeTo(bitmap, c.reference));
        DeleteObject(bitmap);
    }
}

} // namespace
