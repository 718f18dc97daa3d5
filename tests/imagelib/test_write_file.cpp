// The write entry point: handle checks, writer choice by name, what each failure reports and
// leaves on disk, full disks for every writer, the progress protocol and the debug texts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "progress_recorder.h"
#include "rastrel.h"
#include "write_support.h"

using namespace writetest;
namespace fs = std::filesystem;

namespace {

const char* kEarlier = "earlier failure text";

void setEarlierText() {
    std::strcpy(_LastError, kEarlier);
}

Pixels small() {
    return photoLike(5, 3, 1);
}

// Big enough that its bytes pass any stream buffer before the close.
Pixels large() {
    return makePixels(400, 300, [](int x, int y) {
        const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (x * y * 83492791u);
        return Bgr{static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
                   static_cast<unsigned char>(h >> 16)};
    });
}

// Keeps files from growing past a size, so a write fails half-way the way a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

TEST(WriteFile, FailuresBeforeTheFileIsOpenedCreateNothing) {
    imagetest::TempDir dir;
    Bitmap good(small());
    HBITMAP deleted;
    {
        Bitmap gone(small());
        deleted = gone.get();
    }
    struct Case {
        const char* name;
        HBITMAP bitmap;
        std::string file;
        const char* error;
    };
    const Case cases[] = {
        {"unknown handle", reinterpret_cast<HBITMAP>(0x1234), "a.bmp", "Invalid Bitmap Handle"},
        {"null handle", nullptr, "a.bmp", "Invalid Bitmap Handle"},
        {"deleted handle", deleted, "a.bmp", "Invalid Bitmap Handle"},
        {"four-letter extension", good.get(), "x.jpeg", "Unrecognized File Extension"},
        {"unknown extension", good.get(), "x.tif", "Unrecognized File Extension"},
        {"two characters", good.get(), "ab", "Unrecognized File Extension"},
        {"empty name", good.get(), "", "Unrecognized File Extension"},
    };
    for (const Case& c : cases) {
        setEarlierText();
        const std::string path = c.file.empty() ? "" : dir.path() + "/" + c.file;
        // A bare two-letter name has no directory in front of it.
        const std::string name = c.file.size() < 3 ? c.file : path;
        EXPECT_EQ(_Write_File(name.c_str(), 75, c.bitmap, nullptr), 0) << c.name;
        EXPECT_STREQ(_RastrelGetLastError(), c.error) << c.name;
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
    }
    EXPECT_EQ(_Write_File(nullptr, 75, good.get(), nullptr), 0);
    EXPECT_STREQ(_RastrelGetLastError(), "Unrecognized File Extension");
}

TEST(WriteFile, PathsThatCannotBeOpened) {
    imagetest::TempDir dir;
    fs::create_directory(dir.path() + "/folder.gif");
    Bitmap bitmap(small());
    for (const std::string& path : {dir.path() + "/missing/x.bmp", dir.path() + "/folder.gif"}) {
        setEarlierText();
        EXPECT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), nullptr), 0) << path;
        EXPECT_STREQ(_RastrelGetLastError(), "File Open Error") << path;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
}

TEST(WriteFile, WriterIsChosenByTheLastThreeLettersInAnyCase) {
    struct Case {
        const char* name;
        std::string signature;
    };
    const Case cases[] = {
        {"a.gif", "GIF87a"}, {"b.Gif", "GIF87a"}, {"c.gIF", "GIF87a"},
        {"d.bmp", "BM"},     {"E.BMP", "BM"},     {"picturebmp", "BM"},
    };
    imagetest::TempDir dir;
    Bitmap bitmap(small());
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        ASSERT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), nullptr), 1) << c.name;
        const Bytes bytes = fileBytes(path);
        ASSERT_GE(bytes.size(), c.signature.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + c.signature.size()), c.signature)
            << c.name;
    }
}

TEST(WriteFile, AFullDiskFailsEveryWriterWithItsText) {
    struct Case {
        const char* writer;
        Pixels picture;
        const char* error;
    };
    const Case cases[] = {
        // Small files fit the stream's buffer, so only the close can tell.
        {"/dev/full.bmp", small(), "File Write Error"},
        {"/dev/full.bmp", large(), "File Write Error"},
        {"/dev/full.gif", small(), "File Write Error"},
        {"/dev/full.gif", large(), "Unable to Write to File"},
        {"/dev/full.jpg", small(), "Output file write error --- out of disk space?"},
        {"/dev/full.png", small(), "File Write Error"},
        {"/dev/full.png", large(), "Write Error"},
    };
    // /dev/full takes any name ending in the extension only through a link of that name.
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        const std::string link = dir.path() + "/full" + std::string(c.writer).substr(9);
        fs::remove(link);
        fs::create_symlink("/dev/full", link);
        Bitmap bitmap(c.picture);
        setEarlierText();
        EXPECT_EQ(_Write_File(link.c_str(), 75, bitmap.get(), nullptr), 0)
            << c.writer << " " << c.picture.width;
        EXPECT_STREQ(_RastrelGetLastError(), c.error) << c.writer << " " << c.picture.width;
    }
}

TEST(WriteFile, AWriteThatFailsHalfWayLeavesWhatWasWritten) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {{"cut.gif", "Unable to Write to File"}, {"cut.bmp", "File Write Error"}};
    imagetest::TempDir dir;
    Bitmap bitmap(large());
    constexpr rlim_t kLimit = 20000;
    for (const Case& c : cases) {
        const std::string whole = dir.path() + "/whole" + std::string(c.name).substr(3);
        ASSERT_EQ(_Write_File(whole.c_str(), 75, bitmap.get(), nullptr), 1);
        const Bytes complete = fileBytes(whole);
        ASSERT_GT(complete.size(), kLimit);

        const std::string cut = dir.path() + "/" + c.name;
        {
            FileSizeLimit limit(kLimit);
            EXPECT_EQ(_Write_File(cut.c_str(), 75, bitmap.get(), nullptr), 0) << c.name;
        }
        EXPECT_STREQ(_RastrelGetLastError(), c.error) << c.name;
        const Bytes partial = fileBytes(cut);
        ASSERT_EQ(partial.size(), kLimit) << c.name;
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), complete.begin())) << c.name;
    }
}

namespace {

HBITMAP doomed = nullptr;

// A progress bar whose owner deletes the bitmap once row 8 is written.
LRESULT deleteAtRow8(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == PBM_SETPOS && wParam == 8) {
        DeleteObject(doomed);
    }
    return 0;
}

} // namespace

TEST(WriteFile, ABitmapDeletedHalfWay) {
    // The JPEG and GIF writers fetch their rows a band at a time, so a bitmap that goes in the
    // middle fails the next fetch: the call ends with its text, the file keeps what had been
    // written (the start of the whole file), and the GIF writer's coder thread is gone. The
    // PNG writer has the whole picture by then and finishes.
    struct Case {
        const char* name;
        Pixels picture;
        int32_t result;
    };
    const Case cases[] = {
        {"half.jpg", photoLike(64, 100, 1), 0},
        {"half.gif", photoLike(1000, 700, 2), 0},
        {"whole.png", photoLike(64, 100, 3), 1},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        const std::string complete = dir.path() + "/complete" + std::string(c.name).substr(4);
        {
            Bitmap kept(c.picture);
            ASSERT_EQ(_Write_File(complete.c_str(), 75, kept.get(), nullptr), 1);
        }
        const size_t threads = threadCount();
        const DWORD bitmaps = GetGuiResources(nullptr, GR_GDIOBJECTS);
        Bitmap bitmap(c.picture);
        doomed = bitmap.get();
        HWND window = CreateMessageWindow(&deleteAtRow8);
        setEarlierText();
        EXPECT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), window), c.result);
        DestroyWindow(window);
        EXPECT_STREQ(_RastrelGetLastError(),
                     c.result == 1 ? kEarlier : "Error Getting Bitmap Bits");
        EXPECT_LE(threadCountOnceAtMost(threads), threads);
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), bitmaps);
        ASSERT_TRUE(fs::exists(path));
        const Bytes written = fileBytes(path);
        const Bytes whole = fileBytes(complete);
        if (c.result == 1) {
            EXPECT_EQ(written, whole);
        } else {
            EXPECT_LT(written.size(), whole.size());
            EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));
        }
    }
}

TEST(WriteFile, SuccessLeavesTheEarlierErrorText) {
    imagetest::TempDir dir;
    Bitmap bitmap(small());
    for (const char* name : {"/ok.bmp", "/ok.gif"}) {
        EXPECT_EQ(_Write_File("x.jpeg", 75, bitmap.get(), nullptr), 0);
        const std::string path = dir.path() + name;
        EXPECT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), nullptr), 1) << name;
        EXPECT_STREQ(_RastrelGetLastError(), "Unrecognized File Extension") << name;
    }
}

TEST(WriteFile, QualityChangesNothingForBmpAndGif) {
    imagetest::TempDir dir;
    Bitmap bitmap(photoLike(37, 23, 4));
    for (const char* extension : {".bmp", ".gif"}) {
        const std::string low = dir.path() + "/low" + extension;
        const std::string high = dir.path() + "/high" + extension;
        ASSERT_EQ(_Write_File(low.c_str(), 0, bitmap.get(), nullptr), 1);
        ASSERT_EQ(_Write_File(high.c_str(), 100, bitmap.get(), nullptr), 1);
        EXPECT_EQ(fileBytes(low), fileBytes(high)) << extension;
    }
}

TEST(WriteFile, ProgressRangeStepAndReset) {
    struct Case {
        int32_t height;
        const char* name;
        int32_t result;
        std::vector<std::string> messages;
    };
    // The range's maximum travels in 16 bits: 70000 rows show as 70000 - 65536. The bar is
    // set up before the writer is chosen and reset only once the file is closed, so a call
    // that fails after the set-up leaves it where the failure found it.
    const Case cases[] = {
        {3, "tall.bmp", 1, {"SETRANGE 0..3", "SETPOS 0", "SETSTEP 1", "SETPOS 0"}},
        {70000, "tall.bmp", 1, {"SETRANGE 0..4464", "SETPOS 0", "SETSTEP 1", "SETPOS 0"}},
        {3, "tall.jpeg", 0, {"SETRANGE 0..3", "SETPOS 0", "SETSTEP 1"}},
        {3, "missing/tall.bmp", 0, {"SETRANGE 0..3", "SETPOS 0", "SETSTEP 1"}},
    };
    imagetest::TempDir dir;
    for (const Case& c : cases) {
        Bitmap bitmap(makePixels(1, c.height, [](int, int y) {
            return Bgr{static_cast<unsigned char>(y), 0, 0};
        }));
        imagetest::ProgressRecorder progress;
        const std::string path = dir.path() + "/" + c.name;
        ASSERT_EQ(_Write_File(path.c_str(), 75, bitmap.get(), progress.window()), c.result)
            << c.name;
        EXPECT_EQ(imagetest::describe(progress.messages()), c.messages) << c.name;
    }
}

TEST(WriteFile, PaletteReductionNamesTheFileInTheDebugOutput) {
    imagetest::TempDir dir;
    Bitmap bitmap(small());
    const std::string gif = dir.path() + "/named.gif";
    const std::string bmp = dir.path() + "/named.bmp";
    {
        DebugTexts debug;
        ASSERT_EQ(_Write_File(gif.c_str(), 75, bitmap.get(), nullptr), 1);
        EXPECT_EQ(debug.texts(), (std::vector<std::string>{gif, "\nHist Freed\n"}));
    }
    {
        DebugTexts debug;
        ASSERT_EQ(_Write_File(bmp.c_str(), 75, bitmap.get(), nullptr), 1);
        EXPECT_TRUE(debug.texts().empty());
    }
}

TEST(WriteFile, EightBitBitmapsAreWrittenFromTheirColours) {
    // A bitmap of another layout is fetched as 24-bit rows like any other.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } format{};
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biWidth = 3;
    format.header.biHeight = -2;
    format.header.biPlanes = 1;
    format.header.biBitCount = 8;
    format.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        format.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 9, 0};
    }
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&format),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const unsigned char indices[2][4] = {{0, 100, 255, 0}, {7, 8, 9, 0}};
    std::memcpy(bits, indices, sizeof indices);
    imagetest::TempDir dir;
    const std::string path = dir.path() + "/eight.bmp";
    ASSERT_EQ(_Write_File(path.c_str(), 75, bitmap, nullptr), 1);
    DeleteObject(bitmap);
    const Bytes bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 54u + 12 * 2);
    // Bottom row first: index 7 is blue 7, green 248, red 9.
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 57), (Bytes{7, 248, 9}));
    EXPECT_EQ(Bytes(bytes.begin() + 66, bytes.begin() + 69), (Bytes{0, 255, 9}));
}
