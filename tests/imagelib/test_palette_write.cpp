// The GIF writer's two passes over a bitmap, band by band: in every shape of bands, ring,
// coder thread and counting threads the file and the progress messages are those of
// quantizing the whole picture first and coding it after; a failure of the coder's writes or
// of the dither's fetches ends the call with its error, and no thread outlives the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_rows.h"
#include "call_resources.h"
#include "palette_write.h"
#include "progress_recorder.h"
#include "rastrel_error.h"
#include "write_gif.h"
#include "write_support.h"

using namespace writetest;

namespace {

struct Written {
    Bytes file;
    std::vector<std::string> messages;
    std::string error; // empty unless the write threw
};

// Opens path for writing; "/dev/full" fails every write that reaches it.
FILE* openOutput(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    return file;
}

Written finish(FILE* file, const std::string& path, const imagetest::ProgressRecorder& progress,
               std::string error) {
    std::fclose(file);
    Written out;
    if (path != "/dev/full") {
        out.file = fileBytes(path);
    }
    out.messages = imagetest::describe(progress.messages());
    out.error = std::move(error);
    return out;
}

// writeThroughPalette over the bitmap in the given shape, driven as _Write_File drives it;
// the error it threw, or empty.
std::string runThroughPalette(HBITMAP bitmap, int32_t width, int32_t height,
                              const PaletteWriteShape& shape, FILE* file, HWND progress) {
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.bytesPerPixel = 3;
    info.bitsPerSample = 8;
    info.progressWindow = progress;
    std::string error;
    {
        ScreenDc screen;
        const BitmapRows source(screen.get(), bitmap, width, height);
        CWriteGIF writer(info);
        writer.file = file;
        try {
            writeThroughPalette(info, writer, source, shape);
            writer.Finish(info);
        } catch (const RastrelError& failure) {
            error = failure.message;
        }
    }
    delete[] info.paletteStore;
    delete[] info.palette;
    return error;
}

Written throughPalette(const Pixels& picture, const PaletteWriteShape& shape,
                       const std::string& path) {
    const Bitmap bitmap(picture);
    imagetest::ProgressRecorder progress;
    FILE* file = openOutput(path);
    std::string error = runThroughPalette(bitmap.get(), picture.width, picture.height, shape, file,
                                          progress.window());
    return finish(file, path, progress, error);
}

// The same picture quantized whole and then coded: the file as it has always been made.
Written plain(const Pixels& picture, const std::string& path) {
    imagetest::ProgressRecorder progress;
    FILE* file = openOutput(path);
    std::string error;
    try {
        writePlainGif(picture, file, progress.window());
    } catch (const RastrelError& failure) {
        error = failure.message;
    }
    return finish(file, path, progress, error);
}

std::string describe(const PaletteWriteShape& s) {
    return std::to_string(s.bandRows) + " rows x " + std::to_string(s.bands) + " bands, " +
           (s.coderThread ? "coder thread, " : "in turn, ") + std::to_string(s.countThreads) +
           " counting";
}

const PaletteWriteShape kShapes[] = {
    {1, 1, false, 1}, // row by row on the calling thread
    {7, 1, true, 1},  // a ring of one band: the coder strictly a band behind
    {3, 2, true, 3},  // three counting threads, two bands in the ring
    {5, 4, true, 2},  // the ring as _Write_File has it
    {1, 4, true, 5},  // more counting threads than a picture may have rows
    {64, 4, true, 4}, // one band taller than most of the pictures
};

} // namespace

TEST(PaletteWrite, EveryShapeWritesThePlainFileAndMessages) {
    struct Case {
        const char* name;
        Pixels picture;
    };
    const Case cases[] = {
        {"one row", photoLike(37, 1, 1)},
        {"one column", photoLike(1, 53, 2)},
        {"odd height", photoLike(61, 29, 3)},
        {"noise", noiseLike(40, 101, 4)},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        const Written expected = plain(c.picture, dir.path() + "/plain.gif");
        ASSERT_EQ(expected.error, "") << c.name;
        for (const PaletteWriteShape& shape : kShapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + describe(shape));
            const size_t threads = threadCount();
            const Written got = throughPalette(c.picture, shape, dir.path() + "/banded.gif");
            EXPECT_EQ(got.error, "");
            EXPECT_EQ(got.file, expected.file);
            EXPECT_EQ(got.messages, expected.messages);
            EXPECT_LE(threadCountOnceAtMost(threads), threads);
        }
    }
}

TEST(PaletteWrite, AFailedWriteOnTheCoderThreadEndsTheCallLikeAPlainWrite) {
    // The data stops fitting the stream's buffer after a few thousand bytes, at the same row
    // for every shape, and the rows coded by then have had their progress.
    const Pixels picture = noiseLike(300, 200, 5);
    const Written expected = plain(picture, "/dev/full");
    ASSERT_EQ(expected.error, "Unable to Write to File");
    ASSERT_LT(expected.messages.size(), 25u) << "fails early";
    for (const PaletteWriteShape& shape : kShapes) {
        SCOPED_TRACE(describe(shape));
        const size_t threads = threadCount();
        const Written got = throughPalette(picture, shape, "/dev/full");
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.messages, expected.messages);
        EXPECT_LE(threadCountOnceAtMost(threads), threads);
    }
}

namespace {

HBITMAP doomed = nullptr;
std::vector<std::string> seen;

// A progress bar whose owner deletes the bitmap once row 8 is written.
LRESULT deleteAtRow8(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(imagetest::describe(imagetest::WindowMessage{message, wParam, lParam}));
    if (message == PBM_SETPOS && wParam == 8) {
        DeleteObject(doomed);
    }
    return 0;
}

} // namespace

TEST(PaletteWrite, ABitmapGoneHalfWayStopsTheDitherAndTheCoder) {
    // Rows are fetched for the dither a band at a time, so the next band's fetch fails; the
    // coder, waiting for bands or coding one, is stopped and joined.
    const Pixels picture = photoLike(30, 60, 6);
    imagetest::TempDir dir;
    const Written whole = plain(picture, dir.path() + "/plain.gif");
    for (const PaletteWriteShape& shape :
         {PaletteWriteShape{2, 1, false, 1}, PaletteWriteShape{2, 2, true, 2},
          PaletteWriteShape{3, 4, true, 1}}) {
        SCOPED_TRACE(describe(shape));
        const size_t threads = threadCount();
        seen.clear();
        const Bitmap bitmap(picture);
        doomed = bitmap.get();
        HWND window = CreateMessageWindow(&deleteAtRow8);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const std::string error =
            runThroughPalette(bitmap.get(), picture.width, picture.height, shape, file, window);
        std::fclose(file);
        DestroyWindow(window);
        EXPECT_EQ(error, "Error Getting Bitmap Bits");
        EXPECT_LE(threadCountOnceAtMost(threads), threads);
        // What was sent is the start of the whole write's messages, up to row 8 at least.
        ASSERT_GE(seen.size(), 2u);
        ASSERT_LT(seen.size(), whole.messages.size());
        EXPECT_EQ(
            std::vector<std::string>(whole.messages.begin(), whole.messages.begin() + seen.size()),
            seen);
        EXPECT_EQ(seen[1], "SETPOS 8");
    }
}

TEST(PaletteWrite, ShapeFollowsThePictureSize) {
    struct Case {
        int32_t width, height;
        int32_t bandRows, bands;
        bool coderThread; // where there is more than one processor
    };
    const Case cases[] = {
        {1, 1, 1, 1, false},          // one pixel
        {256, 256, 256, 1, false},    // exactly one band: nothing to overlap
        {256, 257, 256, 2, true},     // the last band one row high
        {70000, 1, 1, 1, false},      // a row wider than a band is a band
        {65536, 3, 1, 3, true},       // three such rows
        {4000, 3000, 17, 4, true},    // a photograph
        {1, 1 << 20, 65536, 4, true}, // one column
    };
    const bool manyProcessors = std::thread::hardware_concurrency() != 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PaletteWriteShape shape = paletteWriteShape(c.width, c.height);
        EXPECT_EQ(shape.bandRows, c.bandRows);
        EXPECT_EQ(shape.bands, c.bands);
        EXPECT_EQ(shape.coderThread, c.coderThread && manyProcessors);
        EXPECT_GE(shape.countThreads, 1);
        EXPECT_LE(shape.countThreads, 4);
    }
    // Small pictures are counted on the calling thread alone.
    EXPECT_EQ(paletteWriteShape(1000, 1000).countThreads, 1);
}
