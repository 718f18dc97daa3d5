// _Read_File on run-length BMP files: the image library takes them from LoadImageA whole.
#include <gtest/gtest.h>

#include <string>

#include "bitmap_pixels.h"
#include "rastrel.h"
#include "rle_files.h"

namespace {

using rletest::Bytes;
using rletest::IndexedPicture;
using rletest::Pixels;

TEST(ReadFileRle, GivesTheLoadersPicture) {
    imagetest::TempDir dir;
    // ImageMagick's own BI_RLE8 file, odd in both directions.
    const std::string rle8 = dir.path() + "/rle8.bmp";
    ASSERT_TRUE(rletest::convert({"-size", "33x7", "-seed", "3", "plasma:fractal", "-colors", "256",
                                  "-type", "palette", "-compress", "RLE", "BMP3:" + rle8}));
    const rletest::MagickRead magick = rletest::magickRead(rle8, 33, 7);
    ASSERT_EQ(magick.compression, "RLE");
    // A BI_RLE4 file with deltas, which ImageMagick does not write.
    IndexedPicture picture{5, 3, {}, {1, 0, 0, 0, 2, 0, 0, 3, 3, 3, 15, 14, 13, 12, 11}};
    for (unsigned i = 0; i < 16; ++i) {
        picture.table.push_back({static_cast<unsigned char>(16 * i), 100, 3});
    }
    const std::string rle4 =
        dir.write("rle4.bmp", rletest::rleFile(5, 3, rletest::kRle4, picture.table,
                                               rletest::encodeRle(picture, rletest::kRle4, true)));
    const struct {
        std::string path;
        Pixels want;
    } cases[] = {{rle8, magick.pixels}, {rle4, picture.colours()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.want.data.empty());
        HBITMAP bitmap = _Read_File(c.path.c_str(), nullptr);
        ASSERT_NE(bitmap, nullptr) << _LastError;
        EXPECT_EQ(imagetest::pixelsOf(bitmap).data, c.want.data);
        DeleteObject(bitmap);
    }
}

} // namespace
