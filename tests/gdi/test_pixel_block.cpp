// AllocPixelBlock: zero-filled blocks of any size, big ones where huge pages can back them, every
// byte usable, and big pictures of the layer built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wingdi.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool allZero(const unsigned char* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// On a cache line within the first page of a 2 MiB boundary, where huge pages can back it.
bool nearHugePageStart(const void* block) {
    const auto at = reinterpret_cast<uintptr_t>(block);
    return at % 64 == 0 && at % (2 * kMiB) < 4096;
}

TEST(AllocPixelBlock, GivesZeroFilledWritableBlocksOfEverySize) {
    // Heap sizes, the mapped threshold's neighbours, and mapped sizes that are and are not
    // whole huge pages.
    for (size_t bytes : {size_t{1}, size_t{4000}, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1,
                         36 * kMiB + 3, 64 * kMiB}) {
        SCOPED_TRACE(bytes);
        // Twice, so a block handed back and asked for again is zero again.
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<unsigned char*>(AllocPixelBlock(bytes));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(allZero(block, bytes));
            if (bytes >= 4 * kMiB) {
                EXPECT_TRUE(nearHugePageStart(block));
            }
            std::memset(block, 0xa5, bytes);
            EXPECT_EQ(block[0], 0xa5);
            EXPECT_EQ(block[bytes - 1], 0xa5);
            FreePixelBlock(block);
        }
    }
}

TEST(AllocPixelBlock, GivesNullForNothingAndIgnoresNull) {
    EXPECT_EQ(AllocPixelBlock(0), nullptr);
    FreePixelBlock(nullptr);
}

TEST(AllocPixelBlock, KeepsBlocksApartWhileManyLive) {
    // Several big blocks at once, each filled with its own byte: none overlaps another.
    constexpr int kBlocks = 6;
    constexpr size_t kBytes = 5 * kMiB + 7;
    unsigned char* blocks[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        blocks[i] = static_cast<unsigned char*>(AllocPixelBlock(kBytes));
        ASSERT_NE(blocks[i], nullptr);
        std::memset(blocks[i], i + 1, kBytes);
    }
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + kBytes,
                                [i](unsigned char b) { return b == i + 1; }));
    }
    // Freed out of order: each goes back by its own address.
    for (int i : {3, 0, 5, 1, 4, 2}) {
        FreePixelBlock(blocks[i]);
    }
}

TEST(CreateDIBSection, BigSectionStartsZeroedWhereHugePagesCanBackIt) {
    // 4000 x 3000 at 24 bits: 36 MB of rows.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4000;
    info.bmiHeader.biHeight = -3000;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_TRUE(nearHugePageStart(bits));
    const size_t bytes = size_t{4000} * 3 * 3000;
    auto* pixels = static_cast<unsigned char*>(bits);
    EXPECT_TRUE(allZero(pixels, bytes));
    pixels[0] = 5;
    pixels[bytes - 1] = 7;

    // Its first and last bytes read back through the layer.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } format{};
    format.header = info.bmiHeader;
    std::vector<unsigned char> copy(bytes, 0xaa);
    ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 3000, copy.data(),
                        reinterpret_cast<BITMAPINFO*>(&format), DIB_RGB_COLORS),
              3000);
    EXPECT_EQ(copy.front(), 5);
    EXPECT_EQ(copy.back(), 7);
    EXPECT_TRUE(allZero(copy.data() + 1, bytes - 2));
    EXPECT_TRUE(DeleteObject(bitmap));
}

} // namespace
