// _Read_File end to end: the format choice, the BMP path, the failure texts, and the reader
// protocol driven through a reader of the tests' own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include "rastrel.h"
#include "rastrel_error.h"
#include "read_file.h"
#include "support.h"

namespace {

using imagetest::Bytes;
using imagetest::Pixels;

void setLastErrorTo(const char* text) {
    // strncpy fills the rest of the copied span with zeros, so nothing of a longer earlier text
    // stays behind a short one.
    std::strncpy(_LastError, text, sizeof _LastError - 1);
}

size_t openDescriptors() {
    size_t n = 0;
    // The iterator itself holds a descriptor on /proc/self/fd while it runs, so the count is one
    // higher than the caller's own. Both sides of a comparison carry that extra one, which is why
    // tests compare two counts and not a count with a fixed number.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// The pairs mark how strict each signature is: GIF and BMP match in either case, PNG does not
// accept a lower-case g, and JPEG and BMP are settled by their first two bytes, whatever the next
// two hold.
TEST(FileKind, SignatureTableChoosesTheFirstTestThatHolds) {
    struct Case {
        Bytes signature;
        FileKind kind;
    } cases[] = {
        {{'G', 'I', 'F', '8'}, FileKind::Gif},      {{'g', 'i', 'f', '8'}, FileKind::Gif},
        {{'G', 'I', 'F', '9'}, FileKind::Unknown},  {{0xFF, 0xD8, 0, 0}, FileKind::Jpeg},
        {{0xFF, 0xD9, 0, 0}, FileKind::Unknown},    {{0x89, 'P', 'N', 'G'}, FileKind::Png},
        {{0x89, 'P', 'N', 'g'}, FileKind::Unknown}, {{'B', 'M', 0, 0}, FileKind::Bmp},
        {{'b', 'm', 'x', 'y'}, FileKind::Bmp},      {{'B', 'A', 0, 0}, FileKind::Unknown},
        {{0, 0, 0, 0}, FileKind::Unknown},          {{'h', 'e', 'l', 'l'}, FileKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.signature));
        EXPECT_EQ(fileKindOf(c.signature.data()), c.kind);
    }
}

TEST(ReadFile, GivesTheTextOfEachFailureBeforeAReader) {
    imagetest::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        const char* text;
    } cases[] = {
        {"missing file", dir.path() + "/none.gif", "Unable to Open Input File"},
        {"directory", dir.path(), "Unable to Open Input File"},
        {"text file", dir.write("a.txt", std::string("hello, world\n")), "Unknown File Type"},
        {"empty file", dir.write("e.gif", Bytes{}), "Unknown File Type"},
        {"three bytes", dir.write("s.gif", std::string("GIF")), "Unknown File Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases in a row expect the same text, so the marker is what shows that this call
        // wrote it and not the one before.
        setLastErrorTo("earlier");
        imagetest::ProgressRecorder progress;
        EXPECT_EQ(_Read_File(c.path.c_str(), progress.window()), nullptr);
        EXPECT_STREQ(_LastError, c.text);
        EXPECT_TRUE(progress.messages().empty());
    }
    // No marker is needed here: the last case of the loop left "Unknown File Type", so a different
    // text must come from this call.
    EXPECT_EQ(_Read_File(nullptr, nullptr), nullptr);
    EXPECT_STREQ(_LastError, "Unable to Open Input File");
    EXPECT_EQ(_RastrelGetLastError(), _LastError);
}

// _Read_File on a thread of its own, waited for at most a generous while: a read that would
// block (a FIFO opened the plain way waits for a writer) fails the test instead of hanging it,
// and is then let go by opening the FIFO's other end.
struct BoundedRead {
    // Written by the waiting thread, while the reading thread writes the other two fields. They
    // are separate members, and the join comes before the result is returned, so no lock is
    // needed.
    bool finished = false;
    bool gotBitmap = false;
    std::string error;
};

BoundedRead readWithin(const std::string& path, const std::string& fifoToRelease) {
    std::promise<void> done;
    std::future<void> doneFuture = done.get_future();
    BoundedRead result;
    // The lambda holds references to the locals and the parameters, so the thread has to be joined
    // on each way out of this function before they go out of scope.
    std::thread reader([&] {
        HBITMAP bitmap = _Read_File(path.c_str(), nullptr);
        result.gotBitmap = bitmap != nullptr;
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        // The text is copied on the thread that did the read, which gives the right one even if
        // _LastError were kept per thread.
        result.error = _LastError;
        // Setting the promise comes last, so a ready future means that the bitmap flag and the
        // text are already filled in.
        done.set_value();
    });
    result.finished = doneFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!result.finished && !fifoToRelease.empty()) {
        // Opening the write end lets a reader blocked in its own open go on, and closing it again
        // gives that reader end of file. With O_NONBLOCK the open fails at once when nobody has
        // the FIFO open for reading, so this thread cannot hang here in turn.
        const int writer = ::open(fifoToRelease.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    reader.join();
    return result;
}

TEST(ReadFile, RefusesWhatIsNotAPlainFileWithoutWaiting) {
    imagetest::TempDir dir;
    const std::string fifo = dir.path() + "/picture.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.path() + "/socket.jpg";
    // The socket is bound but does not listen: binding alone creates the entry in the file system
    // that the test needs.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-initialised and the copy stops one byte short, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"FIFO with no writer", fifo},
        {"directory", dir.path()},
        {"character device", "/dev/zero"},
        {"socket", socketPath},
    };
    // Counted after the listening socket is open, so that socket is in both counts. It may be
    // closed only after the second count.
    const size_t descriptorsBefore = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLastErrorTo("earlier");
        // The FIFO's path goes along for each case. Where the case is not the FIFO, the releasing
        // open would find no reader and fail without effect.
        const BoundedRead read = readWithin(c.path, fifo);
        EXPECT_TRUE(read.finished) << "the read waited";
        EXPECT_FALSE(read.gotBitmap);
        // The text shows where the refusal happens. /dev/zero would readily supply four zero
        // bytes, and the signature table calls those Unknown, so a read that got as far as
        // sniffing would end in "Unknown File Type" instead.
        EXPECT_EQ(read.error, "Unable to Open Input File");
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    ::close(listener);

    // A link to a plain file is that file.
    const std::string real = dir.write("real.gif", std::string("GIF89a"));
    const std::string link = dir.path() + "/link.gif";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const BoundedRead linked = readWithin(link, "");
    EXPECT_TRUE(linked.finished);
    // Six bytes are no complete GIF, so the read may still fail. What counts is that the link gets
    // past the opening step.
    EXPECT_NE(linked.error, "Unable to Open Input File");
}

TEST(ReadFile, SignaturesRouteToTheirReaders) {
    imagetest::TempDir dir;
    struct Case {
        const char* name;
        // The GIF case gives its length, 13, because the bytes contain zeros and a plain literal
        // would be cut at the first: six letters and then seven bytes.
        std::string bytes;
        const char* text; // null: the decoder's own text, whatever it is
    } cases[] = {
        // Lower case passes the sniffing, and the GIF reader then refuses it.
        {"lower-case gif8", std::string("gif89a\x01\0\x01\0\0\0\0", 13), "Unable to read file"},
        {"jpeg marker", std::string("\xFF\xD8\xFF\xE0 no more of a JPEG"), nullptr},
        {"png signature", std::string("\x89PNG no more of a PNG"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLastErrorTo("earlier");
        // The name has no extension, so the content alone can pick the reader.
        EXPECT_EQ(_Read_File(dir.write("f", c.bytes).c_str(), nullptr), nullptr);
        if (c.text != nullptr) {
            EXPECT_STREQ(_LastError, c.text);
        } else {
            // The decoder's wording is not fixed here. It is enough that a text was written, that
            // it is not empty, and that it is not the one for an unrecognised signature.
            EXPECT_STRNE(_LastError, "earlier");
            EXPECT_STRNE(_LastError, "Unknown File Type");
            EXPECT_STRNE(_LastError, "");
        }
    }
}

TEST(ReadFile, BmpFilesComeFromTheLoaderWithoutProgress) {
    imagetest::TempDir dir;
    setLastErrorTo("an earlier failure");
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bpp");
        // Pixels are compared exactly below, so the pattern must not use more colours than the
        // depth can hold. 16 bits a pixel cannot carry arbitrary 24-bit colours, which is why that
        // depth shares the small set with 4 bits.
        const auto colours = bitCount == 1                       ? imagetest::Colours::Two
                             : (bitCount == 4 || bitCount == 16) ? imagetest::Colours::Sixteen
                                                                 : imagetest::Colours::Many;
        const Pixels picture = imagetest::testPattern(6, 4, colours);
        const std::string path = dir.write("p.bmp", imagetest::bmpFile(picture, bitCount));
        imagetest::ProgressRecorder progress;
        HBITMAP bitmap = _Read_File(path.c_str(), progress.window());
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(imagetest::pixelsOf(bitmap).data, picture.data);
        // A window was passed, so the silence belongs to the BMP path and is not due to a missing
        // receiver.
        EXPECT_TRUE(progress.messages().empty());
        // The caller owns the returned bitmap and must be able to delete it.
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    // Success never clears the text of an earlier failure.
    EXPECT_STREQ(_LastError, "an earlier failure");
}

TEST(ReadFile, LoaderRefusingABmFileLeavesTheLastErrorAlone) {
    imagetest::TempDir dir;
    const size_t descriptors = openDescriptors();
    for (const char* content : {"bm but no bitmap", "BM", "BMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
        SCOPED_TRACE(content);
        setLastErrorTo("Unknown File Type");
        const std::string path = dir.write("x.gif", std::string(content));
        EXPECT_EQ(_Read_File(path.c_str(), nullptr), nullptr);
        // A null result for a BMP file therefore says nothing through _LastError: the text a
        // caller finds there may belong to an earlier read.
        EXPECT_STREQ(_LastError, "Unknown File Type");
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

// The tests' own reader: a picture of a size and pixel layout chosen by the test, delivered
// a few rows per call, with a failure at a chosen step.
enum class FailAt { Nowhere, Constructor, Header, Rows, Finish };

// The defaults give a 4 by 3 picture of 3 bytes a pixel in three calls of one row each, with rows
// of 12 bytes that need no padding. A test changes just the fields its case is about.
struct Script {
    int32_t width = 4;
    int32_t height = 3;
    int32_t bytesPerPixel = 3;
    int32_t rowsPerCall = 1;
    // badAlloc and foreignError choose the kind of exception and have no effect while this is
    // Nowhere. If both are set, badAlloc wins.
    FailAt failAt = FailAt::Nowhere;
    bool stall = false;           // ReadRows stops advancing after its first call
    bool badAlloc = false;        // the failure is std::bad_alloc instead of RastrelError
    bool foreignError = false;    // the failure is some other exception
    bool allocatePalette = false; // the reader fills the record's palette blocks
};

// What the reader saw, kept outside it because the reader is destroyed before readFileWith's
// caller can look. The live field counts constructed readers minus destroyed ones, so it must be
// back at 0 after a read.
struct Observed {
    int live = 0;
    int32_t stride = 0;
    int32_t imageSize = 0;
    bool fileGiven = false;
    bool rowsTopDown = false;
    int calls = 0;
};

Observed observed;

unsigned char sample(int32_t x, int32_t y, int32_t byte) {
    // In the small pictures whose bytes are checked, each position gets its own value, and the
    // added 1 keeps the first sample apart from zeroed padding. For example x 2, y 1, byte 0 gives
    // 32 + 4 + 0 + 1 = 37. In very tall pictures the values wrap at 256.
    return static_cast<unsigned char>(x * 16 + y * 4 + byte + 1);
}

class ScriptedReader : public CReadObject {
public:
    ScriptedReader(ImageInfo& info, const Script& s) : CReadObject(info), script(s) {
        // This has to come before the live count goes up. When a constructor throws, the
        // destructor of that class does not run, so a count raised earlier would never come down
        // again.
        fail(FailAt::Constructor);
        ++observed.live;
        showProgress = info.progressWindow != nullptr;
    }
    ~ScriptedReader() override { --observed.live; }

    void ReadHeader(ImageInfo& info) override {
        observed.fileGiven = file != nullptr && file == info.file;
        info.width = script.width;
        info.height = script.height;
        info.bytesPerPixel = script.bytesPerPixel;
        if (script.allocatePalette) {
            // Three planes of 256 entries in one zeroed block, with an array of pointers to the
            // start of each. This class does not free either block; the record carries them on.
            // They are filled in before the header failure is raised, so that failure happens with
            // both blocks already allocated.
            info.paletteStore = new unsigned char[768]();
            info.palette = new unsigned char* [3] {
                info.paletteStore, info.paletteStore + 256, info.paletteStore + 512
            };
        }
        fail(FailAt::Header);
    }

    // The return value is the total delivered so far, not the rows of this call. With 3 rows and 2
    // per call it returns 2 and then 3.
    int32_t ReadRows(ImageInfo& info) override {
        ++observed.calls;
        observed.stride = info.stride;
        observed.imageSize = info.imageSize;
        // True when row 0 lies at the start of the pixel memory, that is, when the top row comes
        // first.
        observed.rowsTopDown = info.rows[0] == info.bits;
        // The first call still delivers its rows. From the second on the total stays the same,
        // which is how a reader that makes no headway looks to its caller.
        if (script.stall && delivered > 0) {
            return delivered;
        }
        // The last batch is cut to the rows left: with 2 of 3 delivered and 2 per call, the end is
        // 3 and not 4.
        const int32_t end = std::min(info.height, delivered + script.rowsPerCall);
        for (; delivered < end; ++delivered) {
            for (int32_t x = 0; x < info.width; ++x) {
                for (int32_t b = 0; b < info.bytesPerPixel; ++b) {
                    info.rows[delivered][x * info.bytesPerPixel + b] = sample(x, delivered, b);
                }
            }
        }
        // The position is sent before the scripted failure, so a failure in the first call still
        // leaves a "SETPOS 1" in the recorded progress.
        if (showProgress) {
            SendMessageA(info.progressWindow, PBM_SETPOS, static_cast<WPARAM>(delivered), 0);
        }
        fail(FailAt::Rows);
        return delivered;
    }

    void Finish(ImageInfo&) override { fail(FailAt::Finish); }

private:
    void fail(FailAt step) const {
        if (script.failAt != step) {
            return;
        }
        if (script.badAlloc) {
            throw std::bad_alloc();
        }
        if (script.foreignError) {
            throw std::runtime_error("not ours");
        }
        throw RastrelError("Scripted Failure");
    }

    Script script;
    // Both the index of the next row to write and the total that ReadRows reports.
    int32_t delivered = 0;
};

struct Read {
    // Owned by whoever called run, who has to delete it.
    HBITMAP bitmap = nullptr;
    std::vector<std::string> progress;
};

class ScriptedRead : public testing::Test {
protected:
    void SetUp() override {
        observed = Observed{};
        // The content does not matter, since the factory passed to readFileWith makes the same
        // reader whatever the file holds. The file just has to exist and open.
        path = dir.write("picture.dat", std::string("anything at all"));
        bitmapsBefore = GetGuiResources(nullptr, GR_GDIOBJECTS);
        descriptorsBefore = openDescriptors();
    }

    Read run(const Script& script, bool withProgress = true) {
        imagetest::ProgressRecorder recorder;
        Read result;
        result.bitmap = readFileWith(
            path.c_str(), withProgress ? recorder.window() : nullptr,
            [&script](ImageInfo& info) { return std::make_unique<ScriptedReader>(info, script); });
        // The messages are turned into text while the recorder still exists; it goes away when
        // this function returns.
        result.progress = imagetest::describe(recorder.messages());
        return result;
    }

    // After any read: the reader is gone, and so are the file and everything but the result.
    void expectReleased(HBITMAP result) {
        EXPECT_EQ(observed.live, 0);
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
        // A successful read leaves exactly one GDI object more than before, the bitmap it returns,
        // so this check has to run before that bitmap is deleted.
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), bitmapsBefore + (result ? 1 : 0));
    }

    imagetest::TempDir dir;
    std::string path;
    DWORD bitmapsBefore = 0;
    size_t descriptorsBefore = 0;
};

TEST_F(ScriptedRead, BuildsATopDownSectionFromTheReadersRows) {
    struct Case {
        // The stride is the row's bytes rounded up to a multiple of 4: 5 pixels of 3 bytes are 15
        // and become 16, while 4 pixels are 12 and stay 12. With the default height of 3 the first
        // image size is 48.
        int32_t width, bytesPerPixel, stride, bitCount;
    } cases[] = {
        {5, 3, 16, 24},
        {4, 3, 12, 24},
        {1, 3, 4, 24},
        {3, 1, 4, 8},
        // Four bytes a pixel fit the 8-bit section only while the picture is 1 pixel wide.
        {1, 4, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.bytesPerPixel << " bytes");
        // SetUp runs once per test, not once per case, so the loop clears the observations itself.
        observed = Observed{};
        Script script;
        script.width = c.width;
        script.bytesPerPixel = c.bytesPerPixel;
        // A palette in the record would colour the 8-bit table; 24-bit sections ignore it.
        script.allocatePalette = c.bytesPerPixel == 3;
        setLastErrorTo("an earlier failure");
        const Read read = run(script);
        ASSERT_NE(read.bitmap, nullptr) << _LastError;
        // A decoded picture, like a loaded one, leaves the earlier text in place.
        EXPECT_STREQ(_LastError, "an earlier failure");
        EXPECT_TRUE(observed.fileGiven);
        EXPECT_TRUE(observed.rowsTopDown);
        EXPECT_EQ(observed.stride, c.stride);
        EXPECT_EQ(observed.imageSize, c.stride * 3);

        DIBSECTION ds{};
        // GetObject fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns
        // the smaller size of a BITMAP.
        ASSERT_EQ(GetObjectA(read.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bitCount);
        // A negative height is how a DIB header marks rows stored from the top down.
        EXPECT_EQ(ds.dsBmih.biHeight, -3);
        // Every sample where the reader put it, the padding untouched.
        const auto* bits = static_cast<const unsigned char*>(ds.dsBm.bmBits);
        for (int32_t y = 0; y < 3; ++y) {
            const unsigned char* row = bits + y * ds.dsBm.bmWidthBytes;
            const int32_t used = c.width * c.bytesPerPixel;
            for (int32_t i = 0; i < used; ++i) {
                // The byte index is split back into pixel and byte: at 3 bytes a pixel, index 7 is
                // byte 1 of pixel 2.
                ASSERT_EQ(row[i], sample(i / c.bytesPerPixel, y, i % c.bytesPerPixel));
            }
            for (int32_t i = used; i < ds.dsBm.bmWidthBytes; ++i) {
                ASSERT_EQ(row[i], 0) << "padding byte " << i << " of row " << y;
            }
        }
        if (c.bytesPerPixel == 1) {
            // Grey levels come back through the grey ramp.
            const Pixels got = imagetest::pixelsOf(read.bitmap);
            // Only the case 3 pixels wide gets here, and x 2 is its last pixel. The stored index
            // is 37, and the grey ramp turns it into 37 in all three channels.
            EXPECT_EQ(got.at(2, 1),
                      (imagetest::Bgr{sample(2, 1, 0), sample(2, 1, 0), sample(2, 1, 0)}));
        }
        expectReleased(read.bitmap);
        DeleteObject(read.bitmap);
    }
}

TEST_F(ScriptedRead, ProgressFollowsTheProtocol) {
    Script script;
    script.height = 3;
    // The reader sends just the positions 1, 2 and 3. The range, the opening 0 and the closing 0
    // come from the code that drives it.
    EXPECT_EQ(run(script).progress,
              (std::vector<std::string>{"SETRANGE 0..3", "SETPOS 0", "SETPOS 1", "SETPOS 2",
                                        "SETPOS 3", "SETPOS 0"}));
    EXPECT_EQ(observed.calls, 3);

    script.rowsPerCall = 2;
    Read read = run(script);
    EXPECT_EQ(read.progress, (std::vector<std::string>{"SETRANGE 0..3", "SETPOS 0", "SETPOS 2",
                                                       "SETPOS 3", "SETPOS 0"}));
    DeleteObject(read.bitmap);

    read = run(script, false);
    EXPECT_NE(read.bitmap, nullptr);
    EXPECT_TRUE(read.progress.empty());
    DeleteObject(read.bitmap);
}

TEST_F(ScriptedRead, RangeMaximumKeepsTheLow16BitsOfTheHeight) {
    Script script;
    script.width = 1;
    script.height = 70000;
    script.bytesPerPixel = 1;
    script.rowsPerCall = 70000;
    const Read read = run(script);
    ASSERT_NE(read.bitmap, nullptr);
    ASSERT_FALSE(read.progress.empty());
    // PBM_SETRANGE carries its maximum in a 16-bit half of the parameter, so 70000 arrives as
    // 70000 - 65536 = 4464.
    EXPECT_EQ(read.progress.front(), "SETRANGE 0..4464");
    DeleteObject(read.bitmap);
}

TEST_F(ScriptedRead, EveryFailureIsItsTextAndReleasesEverything) {
    struct Case {
        const char* name;
        Script script;
        const char* text;
        std::vector<std::string> progress;
    };
    // Builds a script from the defaults with one change applied. The palette is switched on for
    // each case, so failures from the header step onward have those blocks to release as well.
    const auto with = [](auto change) {
        Script s;
        s.allocatePalette = true;
        change(s);
        return s;
    };
    // The progress up to a failure in or after the first call of ReadRows. There is no closing
    // "SETPOS 0", since a failed read does not reset the bar.
    const std::vector<std::string> started = {"SETRANGE 0..3", "SETPOS 0", "SETPOS 1"};
    const std::vector<std::string> rowsDone = {"SETRANGE 0..3", "SETPOS 0", "SETPOS 1", "SETPOS 2",
                                               "SETPOS 3"};
    // An empty progress list means the failure came before the range was sent. That holds for each
    // refused size or pixel layout, so a window hears nothing about a picture that cannot be
    // built. The most negative height is a case of its own because its negation does not fit in 32
    // bits.
    const Case cases[] = {
        {"constructor",
         with([](Script& s) { s.failAt = FailAt::Constructor; }),
         "Scripted Failure",
         {}},
        {"header", with([](Script& s) { s.failAt = FailAt::Header; }), "Scripted Failure", {}},
        {"rows", with([](Script& s) { s.failAt = FailAt::Rows; }), "Scripted Failure", started},
        {"finish", with([](Script& s) { s.failAt = FailAt::Finish; }), "Scripted Failure",
         rowsDone},
        {"out of memory", with([](Script& s) {
             s.failAt = FailAt::Rows;
             s.badAlloc = true;
         }),
         "Out of Memory", started},
        {"foreign exception",
         with([](Script& s) {
             // An exception of a type the library does not know must also end as a null result and
             // a text, not leave readFileWith.
             s.failAt = FailAt::Header;
             s.foreignError = true;
         }),
         "Unexpected Failure Reading File",
         {}},
        {"stalled reader",
         with([](Script& s) { s.stall = true; }),
         "Reader Delivered No Rows",
         {"SETRANGE 0..3", "SETPOS 0", "SETPOS 1"}},
        {"zero width", with([](Script& s) { s.width = 0; }), "Windows Error Creating DIB", {}},
        {"zero height", with([](Script& s) { s.height = 0; }), "Windows Error Creating DIB", {}},
        {"negative height",
         with([](Script& s) { s.height = -3; }),
         "Windows Error Creating DIB",
         {}},
        {"most negative height",
         with([](Script& s) { s.height = INT32_MIN; }),
         "Windows Error Creating DIB",
         {}},
        {"over 1 GiB",
         with([](Script& s) {
             // 30000 rows of 90000 bytes are 2,700,000,000 bytes, which is over the limit and also
             // more than a signed 32-bit size can hold.
             s.width = 30000;
             s.height = 30000;
         }),
         "Windows Error Creating DIB",
         {}},
        {"largest picture",
         with([](Script& s) {
             // Width times height times 3 is about 1.38e19, beyond even a signed 64-bit integer,
             // so the size cannot simply be multiplied out and then compared.
             s.width = INT32_MAX;
             s.height = INT32_MAX;
         }),
         "Windows Error Creating DIB",
         {}},
        {"four bytes, two pixels wide",
         with([](Script& s) {
             // An 8-bit row of 2 pixels is padded to 4 bytes, but the reader would write 8.
             s.width = 2;
             s.bytesPerPixel = 4;
         }),
         "DIB Buffer Too Small",
         {}},
        {"two bytes a pixel",
         with([](Script& s) {
             // The 8-bit row of 3 pixels has 4 bytes and the reader would write 6.
             s.width = 3;
             s.bytesPerPixel = 2;
         }),
         "DIB Buffer Too Small",
         {}},
        {"negative bytes a pixel",
         with([](Script& s) { s.bytesPerPixel = -1; }),
         "DIB Buffer Too Small",
         {}},
        {"widest pixels",
         with([](Script& s) { s.bytesPerPixel = INT32_MAX; }),
         "DIB Buffer Too Small",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observed = Observed{};
        setLastErrorTo("earlier");
        const Read read = run(c.script);
        EXPECT_EQ(read.bitmap, nullptr);
        EXPECT_STREQ(_LastError, c.text);
        EXPECT_EQ(read.progress, c.progress);
        // No bitmap came back, so the GDI count must be exactly where SetUp found it.
        expectReleased(nullptr);
    }
}

TEST_F(ScriptedRead, FactoryWithoutAReaderIsAnUnknownType) {
    // The file is already open when the factory declines, so this also checks that it is closed
    // again without a reader.
    EXPECT_EQ(readFileWith(path.c_str(), nullptr, [](ImageInfo&) { return nullptr; }), nullptr);
    EXPECT_STREQ(_LastError, "Unknown File Type");
    expectReleased(nullptr);
}

} // namespace
