// Valid files cut at every length: each cut ends in the exact text for where it falls, or,
// once every data byte the picture needs is there, in the full picture.
#include <gtest/gtest.h>

#include <optional>

#include "bitmap_pixels.h"
#include "gif_support.h"
#include "rastrel.h"

using giftest::Bytes;

namespace {

// Cuts GIF files at each length and checks what the reader and _Read_File make of the remainder.
// cutEverywhere decodes the uncut file for reference, takes the byte offsets of the first image's
// parts, and works out from the cut length alone which error or picture is due. The reader is
// asked first, and its result then decides what _Read_File must return for the same file.
// bitmapDifference compares a bitmap with the reference and names the first pixel that differs; an
// empty string means they are equal.
std::string bitmapDifference(HBITMAP bitmap, const giftest::Picture& expected) {
    const imagetest::Pixels pixels = imagetest::pixelsOf(bitmap);
    if (pixels.width != expected.width || pixels.height != expected.height) {
        return "bitmap size differs";
    }
    for (size_t i = 0; i < pixels.data.size(); ++i) {
        const imagetest::Bgr want{expected.bgr[3 * i], expected.bgr[3 * i + 1],
                                  expected.bgr[3 * i + 2]};
        if (!(pixels.data[i] == want)) {
            return "bitmap pixel " + std::to_string(i) + " differs";
        }
    }
    return {};
}

// The uncut file has to decode without error first, because its picture is the yardstick for the
// cuts. Both ends are tried: length 0 is an empty file and file.size() is the intact one.
void cutEverywhere(const giftest::TempDir& dir, const Bytes& file) {
    const std::optional<giftest::FirstImage> l = giftest::findFirstImage(file);
    ASSERT_TRUE(l.has_value());
    const std::string full = dir.path("full.gif");
    giftest::writeFile(full, file);
    const giftest::Picture whole = giftest::readWithReader(full);
    ASSERT_EQ(whole.error, "");

    const std::string path = dir.path("cut.gif");
    for (size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(file.size()));
        giftest::writeFile(path, Bytes(file.begin(), file.begin() + static_cast<long>(length)));

        // The landmarks are offsets, so a cut of length n holds bytes 0 to n - 1. With a separator
        // at 30, length 30 lacks it, 31 ends on it and 32 breaks off in what follows. A string
        // still empty after these tests means the code size byte is present, and the outcome is
        // judged below.
        std::string expected;
        if (length < 3) {
            expected = "Unable to read file";
        } else if (length <= l->separator) {
            expected = "File Read Error";
        } else if (length == l->separator + 1) {
            expected = "End of File Reached Unexpectedly,__FILE__  __LINE__";
        } else if (length <= l->codeSizeAt) {
            expected = "File Read Error";
        }
        const giftest::Picture got = giftest::readWithReader(path);
        if (!expected.empty()) {
            EXPECT_EQ(got.error, expected);
        } else if (length >= l->terminator) {
            // Everything the decoder reads is there; the terminator and trailer never are read.
            EXPECT_EQ(giftest::firstDifference(got, whole), "");
        } else if (!got.error.empty()) {
            // Inside the data: the decoder either finishes on what it has or meets the end.
            EXPECT_EQ(got.error, "File Read Error");
        }

        // The entry point judges the first four bytes before the reader sees them.
        HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        if (length < 4) {
            // Length 3 tells the two apart: the reader reports File Read Error, the entry point
            // Unknown File Type.
            EXPECT_EQ(bitmap, nullptr);
            EXPECT_STREQ(_RastrelGetLastError(), "Unknown File Type");
        } else if (got.error.empty()) {
            ASSERT_NE(bitmap, nullptr) << _RastrelGetLastError();
            if (length >= l->terminator) {
                EXPECT_EQ(bitmapDifference(bitmap, whole), "");
            }
        } else {
            EXPECT_EQ(bitmap, nullptr);
            EXPECT_EQ(_RastrelGetLastError(), got.error);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
}

TEST(GifTruncation, EveryLength) {
    giftest::TempDir dir;
    const Bytes comment = {0x21, 0xFE, 4, 'n', 'o', 't', 'e', 2, 'o', 'k', 0};

    giftest::FileSpec plain;
    plain.globalTable = giftest::makeTable(256, 1);
    giftest::ImageSpec image;
    image.width = 23;
    image.height = 17;
    image.codeSize = 8;
    image.indices = giftest::makeIndices(23 * 17, 256, 3, 3);
    image.extensionsBefore = {comment, {0x00}};
    plain.images = {image};

    giftest::FileSpec interlaced;
    interlaced.globalTable = giftest::makeTable(8, 2);
    image.interlaced = true;
    image.localTable = giftest::makeTable(16, 3);
    image.codeSize = 4;
    image.indices = giftest::makeIndices(23 * 17, 16, 4, 5);
    image.blockSize = 17;
    image.extensionsBefore = {};
    // The spec of the plain file is reused, so the 23 by 17 size carries over. Cuts that fall in
    // the second image lie past the first one's terminator and must still give the complete first
    // picture.
    interlaced.images = {image, image};

    {
        SCOPED_TRACE("plain");
        cutEverywhere(dir, giftest::buildGif(plain));
    }
    {
        SCOPED_TRACE("interlaced, local table, short sub-blocks, two images");
        cutEverywhere(dir, giftest::buildGif(interlaced));
    }
    {
        SCOPED_TRACE("ImageMagick");
        const std::string path = dir.path("magick.gif");
        ASSERT_TRUE(giftest::run("convert -seed 9 -size 29x13 plasma: -colors 32 " + path +
                                 " 2>/dev/null"));
        cutEverywhere(dir, giftest::readFileBytes(path));
    }
}

} // namespace
