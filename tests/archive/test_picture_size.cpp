// The header reader over bytes: each format's size, a header cut short, and what is no picture;
// the minimum's text.
#include "picture_bytes.h"
#include "picture_size.h"

#include <gtest/gtest.h>

namespace {
struct SizeCase {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> expected;
};

TEST(PictureSize, ReadsEachFormatsHeader) {
    // The comment takes two segments, which puts the SOF marker at offset 70097.
    const std::string lateJpeg = jpegHeaderOfSize(640, 480, 70000);
    // The cuts fall inside the size fields: 7 bytes of GIF keep one byte of the width, 95 of JPEG
    // end after the first byte of the height, and 20 of PNG hold the whole width but no height.
    const SizeCase cases[] = {
        {"GIF logical screen", gifOfSize(300, 20), PictureSize{300, 20}},
        {"PNG IHDR", pngHeaderOfSize(4000, 100), PictureSize{4000, 100}},
        {"JPEG SOF0", jpegHeaderOfSize(4000, 100), PictureSize{4000, 100}},
        {"JPEG SOF after a 10 KiB comment", jpegHeaderOfSize(77, 88, 10000), PictureSize{77, 88}},
        {"JPEG whose SOF lies past the window", lateJpeg, std::nullopt},
        {"GIF cut before its screen size", gifOfSize(300, 20).substr(0, 7), std::nullopt},
        {"JPEG cut inside its SOF", jpegHeaderOfSize(50, 60).substr(0, 95), std::nullopt},
        {"PNG cut inside IHDR", pngHeaderOfSize(50, 60).substr(0, 20), std::nullopt},
        {"a page", "<html><body>not a picture</body></html>", std::nullopt},
        {"GIF of width 0", gifOfSize(0, 5), std::nullopt},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(pictureSizeOf(c.bytes), c.expected) << c.what;
}

TEST(PictureSize, ReadsTheMinimumsText) {
    struct Case {
        const char* text;
        std::optional<MinimumPixels> expected;
    };
    // Blank text is a valid answer, a default MinimumPixels, while malformed text or a zero side
    // gives nullopt. The multiplication sign is written as UTF-8 bytes, its literal split so that
    // the digits of 600 don't join the hex escape.
    const Case cases[] = {
        {"", MinimumPixels{}},
        {"  ", MinimumPixels{}},
        {"300x300", MinimumPixels{true, {300, 300}}},
        {"640X480", MinimumPixels{true, {640, 480}}},
        {" 32 x 16 ", MinimumPixels{true, {32, 16}}},
        {"800\xC3\x97" "600", MinimumPixels{true, {800, 600}}},
        {"300", std::nullopt},
        {"x300", std::nullopt},
        {"300x", std::nullopt},
        {"0x10", std::nullopt},
        {"-5x10", std::nullopt},
        {"10x10x10", std::nullopt},
        {"999999999999x1", std::nullopt},
        {"1.5x2", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = readMinimumPixels(c.text);
        // Must stop the test on a mismatch, since the checks below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->given, c.expected->given) << c.text;
            EXPECT_EQ(got->size, c.expected->size) << c.text;
        }
    }
}

TEST(PictureSize, SmallerInEitherDirection) {
    // One short side is enough: 100 is below 300 however long the other side is. A side equal to
    // the minimum passes.
    EXPECT_TRUE(smallerThan({4000, 100}, {300, 300}));
    EXPECT_TRUE(smallerThan({100, 4000}, {300, 300}));
    EXPECT_FALSE(smallerThan({300, 300}, {300, 300}));
    EXPECT_FALSE(smallerThan({301, 1000}, {300, 300}));
}
} // namespace
