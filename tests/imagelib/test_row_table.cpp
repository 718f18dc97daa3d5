// Row tables and the stride rule.
#include <gtest/gtest.h>

#include <memory>

#include "image_info.h"
#include "row_table.h"

namespace {

// Lays row tables over a local block and checks where the pointers land, then compares computed
// strides with row sizes rounded up to a multiple of 4.
TEST(MakeRowTable, PointsAtEachRow) {
    unsigned char block[768];
    const std::unique_ptr<unsigned char*[]> table(makeRowTable(block, 3, 256));
    EXPECT_EQ(table[0], block);
    EXPECT_EQ(table[1], block + 256);
    EXPECT_EQ(table[2], block + 512);

    // Zero and negative heights must still give a non-null table.
    const std::unique_ptr<unsigned char*[]> none(makeRowTable(block, 0, 4));
    EXPECT_NE(none, nullptr);
    const std::unique_ptr<unsigned char*[]> negative(makeRowTable(block, -5, 4));
    EXPECT_NE(negative, nullptr);
}

TEST(StrideFor, RoundsRowsUpToFourBytes) {
    // 5 pixels of 3 bytes take 15 bytes, rounded up to 16. INT32_MAX times 4 exceeds 32 bits,
    // hence the 64-bit fields.
    struct Case {
        int64_t width, bytesPerPixel;
        uint64_t stride;
    } cases[] = {
        {5, 3, 16},
        {4, 3, 12},
        {1, 3, 4},
        {3, 1, 4},
        {4, 1, 4},
        {5, 1, 8},
        // No width can wrap it: the cap check sees the true size.
        {INT32_MAX, 4, 8589934588u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strideFor(c.width, c.bytesPerPixel), c.stride)
            << c.width << " x " << c.bytesPerPixel;
    }
}

} // namespace
