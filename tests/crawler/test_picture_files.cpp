// What a picture download leaves in the incoming folder: a picture under its name, or nothing;
// names the file system cannot hold; the boxes a run opens at most once.
#include "engine_fixture.h"

#include "picture_file.h"
#include "raw_reply_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using Kind = HostEvent::Kind;
namespace fs = std::filesystem;

namespace {
const std::string jpegStart = "\xFF\xD8\xFF\xE0" + std::string(60, '\0');
const std::string pngStart = "\x89PNG\r\n\x1A\n" + std::string(60, '\0');

void touch(const std::string& path) {
    std::ofstream(path) << "old";
}

int countOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
} // namespace

// Only a success reply whose first bytes are a picture's is kept; anything else leaves no
// file, not even a hidden one, and the log says why.
TEST_F(EngineTest, OnlyPicturesStayInTheIncomingFolder) {
    struct Case {
        const char* name;
        const char* path;
        Reply reply;
        bool kept;
        const char* why; // the log line, before the address
    };
    Reply notFound = Reply::page("<html>No such picture</html>");
    notFound.status = 404;
    const Case cases[] = {
        {"gif", "/x.gif", Reply::picture(gifBytes(), "image/gif"), true, nullptr},
        {"jpeg", "/x.jpg", Reply::picture(jpegStart), true, nullptr},
        {"html page", "/x.jpg", Reply::page("<html>a page</html>"), false, "Not a picture: "},
        {"empty body", "/x.gif", Reply::picture(""), false, "Not a picture: "},
        {"png not collected", "/x.gif", Reply::picture(pngStart, "image/png"), false,
         "Not a picture: "},
        {"404 with a page", "/x.gif", notFound, false, "File not found:  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        emptyIncoming();
        site.page("/p.html", std::string("<IMG SRC=\"") + (c.path + 1) + "\">");
        site.set(c.path, c.reply);
        runFrom(site.url("/p.html"));
        const std::string name = fs::path(c.path).filename().string();
        EXPECT_EQ(incomingFiles(), c.kept ? Lines{name} : Lines{});
        EXPECT_EQ(listed(), c.kept ? Lines{name} : Lines{});
        if (c.why) {
            EXPECT_TRUE(logHas(c.why + site.url(c.path))) << join(logLines());
        }
        EXPECT_TRUE(reports().empty());
    }
}

// A body cut off by the server fails that picture and leaves nothing; the walk goes on.
TEST_F(EngineTest, CutOffDownloadLeavesNoFile) {
    RawReplyServer cut("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 5000\r\n\r\n" +
                       gifBytes());
    site.page("/p.html", "<IMG SRC=\"" + cut.url("/cut.gif") + "\"><IMG SRC=\"next.gif\">");
    site.picture("/next.gif");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), Lines{"next.gif"});
    EXPECT_EQ(listed(), Lines{"next.gif"});
    EXPECT_EQ(crawl.tally.picturesFailed, 1);
    EXPECT_TRUE(reports().empty());
}

// A name longer than the file system allows loses the end of its stem, keeps its extension,
// and still takes the -N suffixes.
TEST_F(EngineTest, LongNamesAreShortened) {
    const std::string stem(300, 'n');
    site.page("/p.html", "<IMG SRC=\"" + stem + "a.gif\"><IMG SRC=\"" + stem + "b.gif\">");
    site.picture("/" + stem + "a.gif");
    site.picture("/" + stem + "b.gif");
    runFrom(site.url("/p.html"));
    const std::string shortened = std::string(248, 'n') + ".gif"; // 255 less room for "-99"
    const std::string second = std::string(248, 'n') + "-1.gif";
    EXPECT_EQ(incomingFiles(), (Lines{second, shortened}));
    EXPECT_EQ(listed(), (Lines{shortened, second}));
    EXPECT_TRUE(reports().empty());
}

TEST(PictureNames, SuffixShorteningAndEncodedBytes) {
    EXPECT_EQ(pictureFileName("http://h/d/my%20x.gif"), "my x.gif");
    EXPECT_EQ(pictureFileName("http://h/caf%C3%A9.jpg"), "caf\xC3\xA9.jpg");
    EXPECT_EQ(pictureFileName("http://h/lat%e9in.jpg"), "lat\xE9in.jpg");
    // What could name another folder or hide a control character stays encoded.
    EXPECT_EQ(pictureFileName("http://h/..%2F..%2Fx.gif"), "..%2F..%2Fx.gif");
    EXPECT_EQ(pictureFileName("http://h/a%00b%0A.gif"), "a%00b%0A.gif");
    EXPECT_EQ(pictureFileName("http://h/a%2"), "a%2");

    EXPECT_EQ(suffixedName("x.gif", 2), "x-2.gif");
    EXPECT_EQ(suffixedName("photo.JPEG", 1), "photo-1.JPEG");
    EXPECT_EQ(suffixedName("a.png", 99), "a-99.png");
    EXPECT_EQ(suffixedName("ab", 1), "-1ab"); // shorter than an extension: all of it is kept
    const std::string dir = fs::temp_directory_path().string();
    EXPECT_EQ(fittingName(dir, "short.gif"), "short.gif");
    EXPECT_EQ(fittingName(dir, std::string(400, 'q') + ".jpeg"), std::string(247, 'q') + ".jpeg");
    // "é" is two bytes; the cut falls between them and moves back before the character.
    const std::string accented = std::string(247, 'q') + "\xC3\xA9" + std::string(50, 'q') + ".gif";
    EXPECT_EQ(fittingName(dir, accented), std::string(247, 'q') + ".gif");
}

// The suffix box comes once in a run; the rest of the run only logs it, and the next run may
// show it again.
TEST_F(EngineTest, SuffixBoxOncePerRun) {
    site.page("/p.html", "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\"><IMG SRC=\"z.gif\">");
    for (const char* p : {"/x.gif", "/y.gif", "/z.gif"})
        site.picture(p);
    for (const char* stem : {"x", "y"}) {
        touch(incoming() + "/" + stem + ".gif");
        for (int n = 1; n <= 99; ++n)
            touch(incoming() + "/" + stem + "-" + std::to_string(n) + ".gif");
    }
    const std::string text =
        "Retrieve failed:  file exists with suffixes 1-99!  Empty your incoming directory!";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        host.clear();
        runFrom(site.url("/p.html"));
        EXPECT_EQ(host.texts(Kind::ShowError), Lines{text});
        EXPECT_EQ(countOf(logLines(), text), 1);
        EXPECT_EQ(site.count("/z.gif"), run + 1); // the walk goes on
        fs::remove(incoming() + "/z.gif");
    }
}

// A picture that cannot be written is reported once and skipped; the walk goes on.
TEST_F(EngineTest, UnwritablePictureIsReportedOnceAndTheWalkGoesOn) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\"><A HREF=\"next.html\">");
    // The incoming folder goes away while the first picture arrives.
    const std::string folder = incoming();
    site.set("/a.gif", Route([folder](const RecordedRequest&) {
                 fs::remove_all(folder);
                 return Reply::picture(gifBytes(), "image/gif");
             }));
    site.picture("/b.gif");
    site.page("/next.html", "x");
    runFrom(site.url("/p.html"));
    const Lines boxes = host.texts(Kind::ShowError);
    ASSERT_EQ(boxes.size(), 1u) << join(logLines());
    EXPECT_EQ(boxes[0],
              "Cannot create file \"" + folder + "/a.gif\". No such file or directory");
    EXPECT_TRUE(logHas("Cannot create file \"" + folder + "/b.gif\". No such file or directory"))
        << join(logLines());
    EXPECT_EQ(site.count("/next.html"), 1);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(listed().empty());
    fs::create_directories(folder); // for the fixture's clean-up
}
