// The frame-by-frame GIF decoder: the canvas after each frame against the composition each
// disposal method asks for (files written with giflib), delays and loop counts, interlaced and
// cut-off frames, and files whose frames would cost more than their data can pay for.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gif_frames.h"
#include "gif_support.h"
#include "rastrel.h"
#include "read_gif.h"

namespace {

using giftest::Bytes;

// One pixel as the canvas holds it: blue, green, red, alpha.
struct Bgra {
    unsigned char b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

constexpr Bgra kClear{0, 0, 0, 0};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

std::vector<Bgra> canvasOf(const GifFrames& frames) {
    std::vector<Bgra> pixels(static_cast<size_t>(frames.width()) * frames.height());
    std::memcpy(pixels.data(), frames.canvas(), pixels.size() * 4);
    return pixels;
}

std::string show(const std::vector<Bgra>& pixels) {
    std::string text;
    for (const Bgra& p : pixels) {
        text += p == kClear ? '.' : p == kRed ? 'R' : p == kGreen ? 'G' : p == kBlue ? 'B' : '?';
    }
    return text;
}

// A frame for giflib to write: its place, its indices (row after row) and its control block.
struct FrameSpec {
    int left, top, width, height;
    Bytes indices;
    int disposal = DISPOSAL_UNSPECIFIED;
    int delay = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

// Writes a GIF with giflib: a 4-colour global table (red, green, blue, white), an optional
// NETSCAPE2.0 loop count, then the frames.
void writeWithGiflib(const std::string& path, int width, int height,
                     const std::vector<FrameSpec>& frames, int loops = -1) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    EGifSetGifVersion(gif, true);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    if (loops >= 0) {
        const GifByteType name[] = "NETSCAPE2.0";
        const GifByteType count[] = {1, static_cast<GifByteType>(loops),
                                     static_cast<GifByteType>(loops >> 8)};
        ASSERT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
        ASSERT_EQ(EGifPutExtensionBlock(gif, 11, name), GIF_OK);
        ASSERT_EQ(EGifPutExtensionBlock(gif, 3, count), GIF_OK);
        ASSERT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
    }
    for (const FrameSpec& f : frames) {
        GraphicsControlBlock control{f.disposal, false, f.delay, f.transparent};
        GifByteType extension[4];
        const size_t n = EGifGCBToExtension(&control, extension);
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension),
                  GIF_OK);
        ASSERT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr),
                  GIF_OK);
        // giflib writes the rows in the order given: an interlaced frame's in its passes.
        std::vector<int> order;
        if (f.interlaced) {
            for (int start : {0, 4, 2, 1}) {
                for (int y = start; y < f.height; y += (start == 0 || start == 4) ? 8 : start * 2) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < f.height; ++y) {
                order.push_back(y);
            }
        }
        for (int y : order) {
            Bytes row(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
            ASSERT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
        }
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

std::unique_ptr<GifFrames> openOrFail(const std::string& path) {
    std::string error;
    std::unique_ptr<GifFrames> frames = GifFrames::open(path, error);
    EXPECT_NE(frames, nullptr) << error;
    return frames;
}

class GifFramesTest : public testing::Test {
protected:
    giftest::TempDir dir;
};

// A 4 x 2 canvas: frame 0 red all over; frame 1 green over the middle 2 x 2, its lower right
// pixel transparent (index 3); frame 2 one blue pixel at the top left. What frame 1's disposal
// leaves shows under frame 2.
TEST_F(GifFramesTest, EachDisposalMethodLeavesWhatItSays) {
    struct Case {
        const char* name;
        int firstDisposal;
        int secondDisposal;
        const char* afterSecond;
        const char* afterThird;
    } cases[] = {
        {"unspecified", DISPOSAL_UNSPECIFIED, DISPOSAL_UNSPECIFIED, "RGGRRGRR", "BGGRRGRR"},
        {"do not dispose", DISPOSE_DO_NOT, DISPOSE_DO_NOT, "RGGRRGRR", "BGGRRGRR"},
        {"restore to background", DISPOSE_DO_NOT, DISPOSE_BACKGROUND, "RGGRRGRR", "B..RR..R"},
        {"restore to previous", DISPOSE_DO_NOT, DISPOSE_PREVIOUS, "RGGRRGRR", "BRRRRRRR"},
        // The first frame put back as it was before: the empty canvas.
        {"first frame restored to previous", DISPOSE_PREVIOUS, DISPOSE_DO_NOT, ".GG..G..",
         "BGG..G.."},
        {"first frame cleared", DISPOSE_BACKGROUND, DISPOSE_PREVIOUS, ".GG..G..", "B......."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path("three.gif");
        FrameSpec first{0, 0, 4, 2, Bytes(8, 0), c.firstDisposal, 5};
        FrameSpec second{1, 0, 2, 2, {1, 1, 1, 3}, c.secondDisposal, 7, 3};
        FrameSpec third{0, 0, 1, 1, {2}, DISPOSAL_UNSPECIFIED, 9};
        writeWithGiflib(path, 4, 2, {first, second, third});
        const auto frames = openOrFail(path);
        ASSERT_NE(frames, nullptr);
        ASSERT_EQ(frames->frameCount(), 3);
        EXPECT_EQ(frames->width(), 4);
        EXPECT_EQ(frames->height(), 2);
        EXPECT_EQ(frames->currentFrame(), -1);
        EXPECT_EQ(show(canvasOf(*frames)), "........");

        frames->showFrame(0);
        EXPECT_EQ(show(canvasOf(*frames)), "RRRRRRRR");
        frames->showFrame(1);
        EXPECT_EQ(show(canvasOf(*frames)), c.afterSecond);
        frames->showFrame(2);
        EXPECT_EQ(show(canvasOf(*frames)), c.afterThird);
        EXPECT_EQ(frames->currentFrame(), 2);
        // Going back starts again from the first frame, and gives the same canvas.
        frames->showFrame(1);
        EXPECT_EQ(show(canvasOf(*frames)), c.afterSecond);
        frames->showFrame(2);
        EXPECT_EQ(show(canvasOf(*frames)), c.afterThird);
        // Skipping ahead draws the frames between.
        frames->showFrame(0);
        frames->showFrame(2);
        EXPECT_EQ(show(canvasOf(*frames)), c.afterThird);
        EXPECT_EQ(frames->delayCentiseconds(0), 5);
        EXPECT_EQ(frames->delayCentiseconds(2), 9);
    }
}

TEST_F(GifFramesTest, DelaysAsBrowsersTakeThemAndTheLoopCount) {
    struct Case {
        int delay, shown;
    } delays[] = {{0, 10}, {1, 10}, {2, 2}, {10, 10}, {250, 250}, {65535, 65535}};
    std::vector<FrameSpec> specs;
    for (const Case& c : delays) {
        specs.push_back(FrameSpec{0, 0, 1, 1, {0}, DISPOSAL_UNSPECIFIED, c.delay});
    }
    for (int loops : {-1, 0, 3, 65535}) {
        SCOPED_TRACE(loops);
        const std::string path = dir.path("delays.gif");
        writeWithGiflib(path, 1, 1, specs, loops);
        const auto frames = openOrFail(path);
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(frames->loopCount(), loops);
        ASSERT_EQ(frames->frameCount(), static_cast<int>(specs.size()));
        for (size_t i = 0; i < specs.size(); ++i) {
            EXPECT_EQ(frames->frameInfo(static_cast<int>(i)).fileDelay, delays[i].delay);
            EXPECT_EQ(frames->delayCentiseconds(static_cast<int>(i)), delays[i].shown);
        }
    }
}

TEST_F(GifFramesTest, AnInterlacedFrameComesOutAsTheReaderReadsIt) {
    const int width = 13, height = 21;
    FrameSpec frame{0, 0, width, height, giftest::makeIndices(width * height, 4, 7)};
    frame.interlaced = true;
    const std::string path = dir.path("interlaced.gif");
    writeWithGiflib(path, width, height, {frame});
    const giftest::Picture expected = giftest::readWithReader(path);
    ASSERT_TRUE(expected.error.empty()) << expected.error;
    const auto frames = openOrFail(path);
    ASSERT_NE(frames, nullptr);
    frames->showFrame(0);
    const std::vector<Bgra> canvas = canvasOf(*frames);
    for (int i = 0; i < width * height; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(canvas[i], (Bgra{expected.bgr[3 * i], expected.bgr[3 * i + 1],
                                   expected.bgr[3 * i + 2], 255}));
    }
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A logical screen with a two-colour table: 0 red, 1 blue.
Bytes screen(unsigned width, unsigned height) {
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            static_cast<unsigned char>(width),
            static_cast<unsigned char>(width >> 8),
            static_cast<unsigned char>(height),
            static_cast<unsigned char>(height >> 8),
            0x80,
            0,
            0,
            255,
            0,
            0,
            0,
            0,
            255};
}

// An image block (with a graphic control extension for disposal) holding the given data.
Bytes frameBlock(unsigned left, unsigned top, unsigned width, unsigned height, int disposal,
                 const Bytes& codeStream) {
    Bytes frame = {0x21, 0xF9, 4, static_cast<unsigned char>(disposal << 2), 0, 0, 0, 0, 0x2C};
    for (unsigned v : {left, top, width, height}) {
        frame.push_back(static_cast<unsigned char>(v));
        frame.push_back(static_cast<unsigned char>(v >> 8));
    }
    frame.insert(frame.end(), {0, 2});
    return frame + giftest::packSubBlocks(codeStream);
}

Bytes filled(unsigned width, unsigned height, unsigned char index) {
    return giftest::encodeLzw(Bytes(static_cast<size_t>(width) * height, index), 2);
}

// A frame placed past the canvas is cut at its edge; a frame whose data ends early leaves the
// rows after it as the earlier frames left them.
TEST_F(GifFramesTest, FramesAreClippedAndCutOffDataLeavesTheCanvasAlone) {
    std::string error;
    const Bytes overhanging = screen(4, 2) + frameBlock(0, 0, 4, 2, 0, filled(4, 2, 0)) +
                              frameBlock(2, 1, 5, 3, 0, filled(5, 3, 1)) + Bytes{0x3B};
    const auto frames = GifFrames::fromBytes(overhanging, error);
    ASSERT_NE(frames, nullptr) << error;
    frames->showFrame(1);
    EXPECT_EQ(show(canvasOf(*frames)), "RRRRRRBB");

    // The second frame's data: a clear code and a red pixel, then nothing (no end code).
    giftest::CodeWriter codes;
    codes.put(4, 3);
    codes.put(0, 3);
    const Bytes cut = screen(4, 2) + frameBlock(0, 0, 4, 2, 0, filled(4, 2, 1)) +
                      frameBlock(0, 0, 4, 2, 0, codes.finish()) + Bytes{0x3B};
    const auto cutFrames = GifFrames::fromBytes(cut, error);
    ASSERT_NE(cutFrames, nullptr) << error;
    cutFrames->showFrame(1);
    const std::string canvas = show(canvasOf(*cutFrames));
    // One red pixel (the byte's two spare bits make no code); the rest stays blue.
    EXPECT_EQ(canvas, "RBBBBBBB");
}

// Objects share nothing: two playing on two threads while a third thread reads with
// _Read_File give the canvases one object gives alone.
TEST_F(GifFramesTest, ObjectsOnSeveralThreadsAtOnceGiveWhatEachGivesAlone) {
    const std::string path = dir.path("busy.gif");
    std::vector<FrameSpec> specs;
    for (int i = 0; i < 12; ++i) {
        specs.push_back(FrameSpec{i % 5, i % 3, 24, 20, giftest::makeIndices(24 * 20, 4, i),
                                  1 + i % 3, 4, i % 2 ? 3 : NO_TRANSPARENT_COLOR});
    }
    writeWithGiflib(path, 32, 24, specs);
    std::vector<std::vector<Bgra>> alone;
    {
        const auto frames = openOrFail(path);
        ASSERT_NE(frames, nullptr);
        for (int i = 0; i < frames->frameCount(); ++i) {
            frames->showFrame(i);
            alone.push_back(canvasOf(*frames));
        }
    }
    auto play = [&](std::vector<std::vector<Bgra>>& seen) {
        std::string error;
        const auto frames = GifFrames::open(path, error);
        for (int round = 0; frames != nullptr && round < 50; ++round) {
            for (int i = 0; i < frames->frameCount(); ++i) {
                frames->showFrame(i);
                if (round == 49) {
                    seen.push_back(canvasOf(*frames));
                }
            }
        }
    };
    std::vector<std::vector<Bgra>> first, second;
    std::thread a(play, std::ref(first));
    std::thread b(play, std::ref(second));
    for (int i = 0; i < 50; ++i) {
        const HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        EXPECT_NE(bitmap, nullptr);
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
    a.join();
    b.join();
    EXPECT_TRUE(first == alone);
    EXPECT_TRUE(second == alone);
}

TEST_F(GifFramesTest, FilesThatCannotBePlayedSayWhy) {
    const std::string fifoFree = dir.path("missing.gif");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"not a GIF", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Unable to read file"},
        {"no image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
         "No Gif Image Found in File"},
        {"bad code size",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12,
          0, 0x3B},
         "No Gif Image Found in File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(GifFrames::fromBytes(c.bytes, error), nullptr);
        EXPECT_EQ(error, c.text);
    }
    std::string error;
    EXPECT_EQ(GifFrames::open(fifoFree, error), nullptr);
    EXPECT_EQ(error, "Unable to Open Input File");
    EXPECT_EQ(GifFrames::open(dir.dir(), error), nullptr);
    EXPECT_EQ(error, "Unable to Open Input File");
}

// ---- The budget

// A frame of width x height whose data is one pixel and the end code: two bytes.
Bytes tinyFrame(unsigned left, unsigned top, unsigned width, unsigned height, int disposal) {
    giftest::CodeWriter codes;
    codes.put(4, 3);
    codes.put(0, 3);
    codes.put(5, 3);
    return frameBlock(left, top, width, height, disposal, codes.finish());
}

TEST_F(GifFramesTest, ACanvasItsDataCannotCoverIsRefused) {
    Bytes file = screen(16384, 16384) + tinyFrame(0, 0, 16384, 16384, 0);
    file.push_back(0x3B);
    ASSERT_LE(file.size(), 45u);
    std::string error;
    EXPECT_EQ(GifFrames::fromBytes(file, error), nullptr);
    EXPECT_EQ(error, "GIF File Too Complex");
    // A large screen with a small frame is the screen's size that counts.
    Bytes small = screen(16384, 16384) + tinyFrame(0, 0, 1, 1, 0);
    small.push_back(0x3B);
    EXPECT_EQ(GifFrames::fromBytes(small, error), nullptr);
    EXPECT_EQ(error, "GIF File Too Complex");
}

TEST_F(GifFramesTest, FramesPastWhatTheDataCanPayForAreNotPlayed) {
    // 1000 x 1000 within the base; each frame covers it all and puts it back, with almost no
    // data: 3,000 frames would draw and restore some 9 G pixels a pass.
    const unsigned side = 1000;
    Bytes file = screen(side, side);
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        file = file + tinyFrame(0, 0, side, side, 3);
    }
    file.push_back(0x3B);
    std::string error;
    const auto frames = GifFrames::fromBytes(file, error);
    ASSERT_NE(frames, nullptr) << error;
    ASSERT_LT(frames->frameCount(), count);
    ASSERT_GE(frames->frameCount(), 1);
    // What a pass costs, counted from the frames kept: within four times what the data could
    // cover (each frame's data is its 2 bytes).
    uint64_t pass = 0;
    for (int i = 0; i < frames->frameCount(); ++i) {
        const GifFrames::Frame& f = frames->frameInfo(i);
        pass += uint64_t{static_cast<uint32_t>(f.width)} * static_cast<uint32_t>(f.height) * 3;
    }
    const uint64_t data = 2u * count;
    EXPECT_LE(pass, 4 * ((uint64_t{1} << 20) + 2731 * data));
    // The last kept frame still plays.
    frames->showFrame(frames->frameCount() - 1);
    EXPECT_EQ(frames->currentFrame(), frames->frameCount() - 1);
}

TEST_F(GifFramesTest, AtMostSoManyFramesAreRecorded) {
    // Empty 1 x 1 frames: a dozen bytes each, each a record of its own.
    Bytes file = screen(1, 1);
    const Bytes frame = tinyFrame(0, 0, 1, 1, 0);
    const int count = (1 << 17) + 5;
    file.reserve(file.size() + frame.size() * count + 1);
    for (int i = 0; i < count; ++i) {
        file.insert(file.end(), frame.begin(), frame.end());
    }
    file.push_back(0x3B);
    std::string error;
    const auto frames = GifFrames::fromBytes(std::move(file), error);
    ASSERT_NE(frames, nullptr) << error;
    EXPECT_EQ(frames->frameCount(), 1 << 17);
}

} // namespace
