// The BMP writer: header fields, bottom-up rows with their padding, and a read back through
// the system image loader.
#include <gtest/gtest.h>

#include "bitmap_pixels.h"
#include "rastrel.h"
#include "write_support.h"

using namespace writetest;

// Writes small bitmaps to a temporary folder and checks the files' bytes against the header fields
// and row layout that follow from width and height. The second test also loads its file through
// LoadImageA and compares the pixels with the source picture.
TEST(WriteBmp, HeaderAndSizeFollowTheStride) {
    struct Case {
        int32_t width, height;
        uint32_t stride;
        // 54 header bytes plus stride times height: 54 + 16 * 3 = 102 for the first case.
        size_t fileSize;
    };
    const Case cases[] = {
        {5, 3, 16, 102}, // 15 bytes of pixels padded to 16
        {4, 2, 12, 78},  // a multiple of 4 already: no padding
        {1, 1, 4, 58},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        Bitmap bitmap(photoLike(c.width, c.height, 2));
        const std::string path = dir.path() + "/h.bmp";
        ASSERT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), nullptr), 1);
        const Bytes b = fileBytes(path);
        // The fixed offsets read below need a file of the full size, so a wrong size ends the
        // test.
        ASSERT_EQ(b.size(), c.fileSize) << c.width << "x" << c.height;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), c.fileSize);
        EXPECT_EQ(le32(b, 6), 0u); // both reserved words
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(static_cast<int32_t>(le32(b, 18)), c.width);
        EXPECT_EQ(static_cast<int32_t>(le32(b, 22)), c.height); // positive: bottom-up
        EXPECT_EQ(le16(b, 26), 1);
        EXPECT_EQ(le16(b, 28), 24);
        // Six 32-bit fields from compression to important colours; zero means uncompressed, with
        // no image size, resolution or colour counts given.
        for (size_t offset = 30; offset < 54; offset += 4) {
            EXPECT_EQ(le32(b, offset), 0u) << "offset " << offset;
        }
    }
}

TEST(WriteBmp, RowsGoBottomUpAndReadBackThroughTheLoader) {
    // The channels vary with x and y, so a misplaced row, column or channel changes the bytes: x
    // 4, y 2 gives 42, 52, 196.
    const Pixels picture = makePixels(5, 3, [](int x, int y) {
        return Bgr{static_cast<unsigned char>(10 * x + y), static_cast<unsigned char>(50 + y),
                   static_cast<unsigned char>(200 - x)};
    });
    Bitmap bitmap(picture);
    imagetest::TempDir dir;
    const std::string path = dir.path() + "/five.bmp";
    ASSERT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), nullptr), 1);
    const Bytes b = fileBytes(path);
    ASSERT_EQ(b.size(), 102u);
    for (int32_t fileRow = 0; fileRow < 3; ++fileRow) {
        const int32_t y = 2 - fileRow;
        for (int32_t x = 0; x < 5; ++x) {
            // File row 1, x 2 lies at 54 + 16 + 6 = 76. The sixteenth byte of each row is padding
            // and is not compared.
            const size_t at = 54 + fileRow * 16 + x * 3;
            EXPECT_EQ((Bgr{b[at], b[at + 1], b[at + 2]}), picture.at(x, y)) << x << "," << y;
        }
    }
    HBITMAP loaded = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(loaded, nullptr);
    const imagetest::Pixels back = imagetest::pixelsOf(loaded);
    // The handle has to last until pixelsOf has read it.
    DeleteObject(loaded);
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.data, picture.data);
}
