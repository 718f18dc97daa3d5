// Pictures written by ImageMagick, by giflib's own tools and by a configurable encoder; every
// pixel must equal giflib's decode looked up in the palette the reader builds.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "gif_support.h"

using giftest::Bytes;
using giftest::ClearPolicy;

namespace {

// Compares the GIF reader with giflib on complete files. Each test makes its pictures in one
// temporary directory shared by the suite, using the convert or gifbuild command or the in-process
// encoder, and passes each path to expectSame. That helper decodes the file both ways and expects
// no difference. The directory has to exist before the first path is formed, and the prefixes im,
// build and enc keep the tests from overwriting each other's files.
class GifAgainstGiflib : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = new giftest::TempDir(); }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The reference must decode without error before it is compared with anything. ASSERT_EQ
    // returns only from this helper, so a caller carries on with its next picture after a failure
    // here.
    static void expectSame(const std::string& path) {
        SCOPED_TRACE(path);
        const giftest::Picture reference = giftest::decodeWithGiflib(path);
        ASSERT_EQ(reference.error, "");
        EXPECT_EQ(giftest::firstDifference(giftest::readWithReader(path), reference), "");
    }

    // Owned by the suite: gtest runs SetUpTestSuite once before the first test and
    // TearDownTestSuite once after the last.
    static giftest::TempDir* dir;
};

giftest::TempDir* GifAgainstGiflib::dir = nullptr;

// The first image's LZW minimum code size, or -1 when the file ends before it.
int codeSizeOf(const Bytes& f) {
    const std::optional<giftest::FirstImage> image = giftest::findFirstImage(f);
    // The offset is checked because an image can be found whose code size byte lies past the end
    // of the file. Returning int keeps -1 apart from every byte value.
    return image && image->codeSizeAt < f.size() ? f[image->codeSizeAt] : -1;
}

bool interlacedFlagOf(const Bytes& f) {
    const std::optional<giftest::FirstImage> image = giftest::findFirstImage(f);
    // Bit 0x40 of the image descriptor's flags marks interlaced rows. A file with no image counts
    // as not interlaced.
    return image && (image->flags & 0x40) != 0;
}

TEST_F(GifAgainstGiflib, ImageMagickPictures) {
    std::set<int> codeSizes;
    bool sawInterlaced = false;
    int n = 0;
    // A failed ASSERT_TRUE leaves only this lambda, so one failed convert is reported and the
    // remaining pictures still run.
    auto make = [&](const std::string& arguments) {
        const std::string path = dir->path("im" + std::to_string(++n) + ".gif");
        ASSERT_TRUE(giftest::run("convert " + arguments + " " + path + " 2>/dev/null"))
            << arguments;
        const Bytes bytes = giftest::readFileBytes(path);
        codeSizes.insert(codeSizeOf(bytes));
        sawInterlaced |= interlacedFlagOf(bytes);
        expectSame(path);
    };
    // GIF's minimum code size never goes below 2, so 2 and 4 colours share it, while 8 to 256
    // colours can reach sizes 3 to 8.
    for (int colours : {2, 4, 8, 16, 32, 64, 128, 256}) {
        SCOPED_TRACE(colours);
        make("-seed 5 -size 61x47 plasma: -colors " + std::to_string(colours));
        // 38 rows split unevenly over the four interlace passes: 5, 5, 9 and 19.
        make("-seed 6 -size 53x38 plasma: -colors " + std::to_string(colours) + " -interlace GIF");
    }
    // Noise fills the table quickly, so clear codes come often.
    make("-seed 2 -size 400x300 xc: +noise Random -colors 256");
    make("-seed 2 -size 401x299 xc: +noise Random -colors 256 -interlace GIF");
    // Smooth gradients grow long strings.
    make("-size 300x200 gradient:blue-yellow -colors 64");
    make("-size 1x300 gradient:red-green");
    make("-size 300x1 gradient:red-green");
    // A transparent colour, and an image placed inside a larger screen.
    make("-size 30x30 xc:none -fill red -draw \"circle 15,15 15,5\"");
    make("-seed 4 -size 40x30 plasma: -colors 50 -repage 200x200+50+50");
    // Several frames: the first one is the picture.
    make("-seed 1 -size 40x30 plasma: -colors 16 \\( -size 50x20 plasma: -colors 200 \\)");

    // convert chooses the code size itself, so this check fails if the pictures stop covering the
    // whole range. A -1 from codeSizeOf does not count towards it.
    for (int size = 2; size <= 8; ++size) {
        EXPECT_TRUE(codeSizes.count(size)) << "no picture with code size " << size;
    }
    EXPECT_TRUE(sawInterlaced);
}

// A gifbuild description: a screen map, then images with optional local maps.
std::string colourMap(const std::vector<giftest::Rgb>& table) {
    std::ostringstream out;
    for (const giftest::Rgb& c : table) {
        // The int casts make each channel print as a decimal number even if it is stored in a
        // character type.
        out << "\trgb " << int(c.r) << " " << int(c.g) << " " << int(c.b) << "\n";
    }
    out << "end\n";
    return out.str();
}

// Writes two hex digits per pixel, high half first, so index 26 becomes "1a", and breaks the line
// after each row. The width must not be 0, because it is used as a divisor.
std::string rasterHex(const Bytes& indices, int width) {
    std::ostringstream out;
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < indices.size(); ++i) {
        out << digits[indices[i] >> 4] << digits[indices[i] & 15];
        if ((i + 1) % static_cast<size_t>(width) == 0) {
            out << "\n";
        }
    }
    return out.str();
}

TEST_F(GifAgainstGiflib, GifbuildPictures) {
    struct Image {
        int width, height;
        bool interlaced;
        size_t localColours; // 0: none
        unsigned seed;
    };
    struct Case {
        const char* name;
        size_t globalColours;
        std::vector<Image> images;
    };
    const Case cases[] = {
        {"local table of 4 over a global of 256", 256, {{20, 12, false, 4, 1}}},
        {"global table only, interlaced", 256, {{33, 21, true, 0, 3}}},
        {"local table, interlaced", 8, {{9, 30, true, 64, 4}}},
        {"several images", 32, {{10, 10, false, 0, 5}, {20, 5, false, 128, 6}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream text;
        text << "screen width 64\nscreen height 64\nscreen background 0\n";
        if (c.globalColours) {
            text << "screen map\n" << colourMap(giftest::makeTable(c.globalColours, 11));
        }
        for (const Image& img : c.images) {
            text << "\nimage\nimage left 0\nimage top 0\n";
            if (img.interlaced) {
                text << "image interlaced\n";
            }
            // The range of indices follows the table in force: in "several images" it is 32 for
            // the first image and 128 for the second.
            size_t colours = c.globalColours;
            if (img.localColours) {
                text << "image map\n" << colourMap(giftest::makeTable(img.localColours, img.seed));
                colours = img.localColours;
            }
            const Bytes indices = giftest::makeIndices(static_cast<size_t>(img.width) * img.height,
                                                       static_cast<unsigned>(colours), img.seed);
            text << "image bits " << img.width << " by " << img.height << " hex\n"
                 << rasterHex(indices, img.width);
        }
        const std::string description = dir->path("build" + std::to_string(++n) + ".txt");
        // Reuses the number advanced on the line before, so build1.txt pairs with build1.gif.
        const std::string path = dir->path("build" + std::to_string(n) + ".gif");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before gifbuild opens it.
        std::ofstream(description) << text.str();
        ASSERT_TRUE(giftest::run("gifbuild " + description + " > " + path));
        expectSame(path);
    }
}

TEST_F(GifAgainstGiflib, EncoderStreams) {
    struct Case {
        const char* name;
        int codeSize;
        int width, height;
        int maxRun;
        giftest::LzwOptions lzw;
        int blockSize;
        bool interlaced;
        size_t localColours;
        size_t globalColours = 256;
    };
    const Case cases[] = {
        {"fills the table, then clears", 8, 300, 200, 3, {}, 255, false, 0},
        {"fills the table, never clears", 8, 300, 200, 3, {ClearPolicy::kNever}, 255, false, 0},
        {"never clears, long strings", 2, 640, 480, 300, {ClearPolicy::kNever}, 255, false, 0},
        {"never clears, interlaced", 5, 200, 301, 4, {ClearPolicy::kNever}, 255, true, 0},
        {"clears every 100 codes", 6, 120, 80, 5, {ClearPolicy::kEvery, 100}, 255, false, 0},
        {"one-byte sub-blocks", 7, 50, 40, 4, {}, 1, false, 0},
        {"no leading clear", 3, 64, 64, 6, {ClearPolicy::kWhenFull, 0, false}, 255, false, 0},
        // A local table of 4 with code size 8: values 4 to 255 keep their global colours.
        {"small local table, wide codes", 8, 64, 48, 3, {}, 255, false, 4},
        // gifbuild cannot write this one: it marks a global table it never writes.
        {"local table only", 4, 17, 9, 3, {}, 255, false, 16, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A case with code size 2 runs for every size from 2 to 8, the others only for their own,
        // so the nine cases give 15 files.
        for (int codeSize = c.codeSize; codeSize <= (c.codeSize == 2 ? 8 : c.codeSize);
             ++codeSize) {
            SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(codeSize));
            giftest::FileSpec shape;
            if (c.globalColours) {
                shape.globalTable = giftest::makeTable(c.globalColours, 21);
            }
            giftest::ImageSpec image;
            image.width = c.width;
            image.height = c.height;
            image.interlaced = c.interlaced;
            image.codeSize = codeSize;
            image.lzw = c.lzw;
            image.blockSize = c.blockSize;
            if (c.localColours) {
                image.localTable = giftest::makeTable(c.localColours, 22);
            }
            // Values range over the code size, not the table: "small local table" asks for 256
            // values with only 4 local colours.
            image.indices = giftest::makeIndices(static_cast<size_t>(c.width) * c.height,
                                                 1u << codeSize, 9, c.maxRun);
            shape.images = {image};
            const std::string path = dir->path("enc" + std::to_string(++n) + ".gif");
            giftest::writeFile(path, giftest::buildGif(shape));
            // giflib agreeing with the encoder's input shows the stream itself is sound.
            EXPECT_EQ(giftest::giflibIndices(path), image.indices);
            // Runs even when the check above fails, because EXPECT_EQ does not return.
            expectSame(path);
        }
    }
}

} // namespace
