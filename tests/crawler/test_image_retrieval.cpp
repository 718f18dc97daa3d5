// The picture download: its options, the local name rule and the size test.
#include "engine_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using Kind = HostEvent::Kind;

namespace {
void touch(const std::string& path) {
    std::ofstream(path) << "old";
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture of `size` bytes; with `announce` false it is sent without a Content-Length.
Reply sized(std::size_t size, bool announce = true) {
    std::string bytes = gifBytes();
    bytes.resize(std::max(size, bytes.size()), '\0');
    Reply reply = Reply::picture(bytes, "image/gif");
    if (!announce)
        reply.length = Reply::Length::Chunked;
    return reply;
}

int countOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
} // namespace

TEST_F(EngineTest, SameFileNameGetsTheNextFreeSuffix) {
    site.page("/p.html", "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\"><IMG SRC=\"c/x.gif\">"
                         "<IMG SRC=\"d/pic.jpg\">");
    for (const char* p : {"/a/x.gif", "/b/x.gif", "/c/x.gif", "/d/pic.jpg"})
        site.picture(p);
    touch(incoming() + "/x-2.gif");
    touch(incoming() + "/pic.jpg");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(),
              (Lines{"pic-1.jpg", "pic.jpg", "x-1.gif", "x-2.gif", "x-3.gif", "x.gif"}));
    EXPECT_EQ(listed(), (Lines{"x.gif", "x-1.gif", "x-3.gif", "pic-1.jpg"}));
    EXPECT_EQ(contents(incoming() + "/x-2.gif"), "old"); // never overwritten
}

TEST_F(EngineTest, SameNameOptionSkipsPicturesAlreadyThere) {
    site.page("/p.html", "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\"><IMG SRC=\"y.gif\">");
    for (const char* p : {"/a/x.gif", "/b/x.gif", "/y.gif"})
        site.picture(p);
    touch(incoming() + "/y.gif");
    host.chkSameName = true;
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"x.gif", "y.gif"}));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a/x.gif"}));
    EXPECT_EQ(countOf(logLines(), "...image already exists in directory."), 2);
}

TEST_F(EngineTest, TwiceFetchedOption) {
    site.page("/p.html", "<IMG SRC=\"x.gif\"><IMG SRC=\"x.gif\">");
    site.picture("/x.gif");
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"x-1.gif", "x.gif"}));

    // Checked, an address is fetched once for the whole session, across runs.
    host.getTwice = true;
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.count("/x.gif"), 2);
    EXPECT_EQ(incomingFiles(), (Lines{"x-1.gif", "x.gif"}));
    EXPECT_EQ(crawl.fetchedImages.Count(), 2u);
}

TEST_F(EngineTest, AllNinetyNineSuffixesTaken) {
    site.page("/p.html", "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\">");
    site.picture("/x.gif");
    site.picture("/y.gif");
    touch(incoming() + "/x.gif");
    for (int n = 1; n <= 99; ++n)
        touch(incoming() + "/x-" + std::to_string(n) + ".gif");
    runFrom(site.url("/p.html"));
    // Shown right after the picture is named, before the next one; nothing else is asked.
    const Lines trace = host.trace({Kind::Log, Kind::ShowError, Kind::AskYesNo, Kind::ErrorReport});
    const std::string error = "error Retrieve failed:  file exists with suffixes 1-99!  Empty "
                              "your incoming directory!";
    const auto at = std::find(trace.begin(), trace.end(), error);
    ASSERT_NE(at, trace.end()) << join(trace);
    EXPECT_EQ(*(at - 1), "log Fetching image " + site.url("/x.gif"));
    EXPECT_EQ(*(at + 1), "log Fetching image " + site.url("/y.gif"));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), error), 1);
    EXPECT_TRUE(reports().empty());
    // Nothing requested or recorded for it; the walk goes on.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/y.gif"}));
    EXPECT_FALSE(crawl.fetchedImages.Contains(site.url("/x.gif")));
}

// Whatever the address holds, the file is made inside the incoming directory.
TEST_F(EngineTest, LocalNameNeverLeavesTheIncomingDirectory) {
    site.page("/p.html", "<IMG SRC=\"..%2F..%2Fescape.gif\"><IMG SRC=\"a\\b.gif\">"
                         "<IMG SRC=\"q/../../../up.gif\">");
    // The server matches decoded paths.
    for (const char* p : {"/../../escape.gif", "/a\\b.gif", "/up.gif"})
        site.picture(p);
    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"..%2F..%2Fescape.gif", "a\\b.gif", "up.gif"}));
    const auto parent = std::filesystem::path(incoming()).parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "escape.gif"));
}

struct SizeCase {
    const char* name;
    const char* minSize;
    std::size_t bytes;
    bool announce;
    bool kept;
};

TEST_F(EngineTest, MinimumSizeTest) {
    const SizeCase cases[] = {
        {"exact", "2", 2048, true, true},      {"short", "2", 2047, true, false},
        {"above", "1", 5000, true, true},      {"unannounced", "1", 5000, false, false},
        {"zerolimit", "0", 5000, false, true},
    };
    host.chkMinSize = true;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name + ".gif";
        site.set(path, sized(c.bytes, c.announce));
        site.page("/p.html", "<IMG SRC=\"" + path.substr(1) + "\">");
        host.minSize = c.minSize;
        host.clear();
        runFrom(site.url("/p.html"));

        const std::string url = site.url(path);
        const std::size_t announced = c.announce ? c.bytes : 0;
        EXPECT_TRUE(logHas("Number of bytes in '" + url + "' is " + std::to_string(announced)))
            << join(logLines());
        const bool exists = std::filesystem::exists(incoming() + path);
        EXPECT_EQ(exists, c.kept);
        EXPECT_EQ(logHas("Skipping... too small..."), !c.kept);
        EXPECT_EQ(crawl.fetchedImages.Contains(url), c.kept);
        // The header request itself never says "Success" nor lists the picture: one for the
        // page, one per body.
        EXPECT_EQ(countOf(logLines(), "Success"), c.kept ? 2 : 1);
        EXPECT_EQ(listed(), c.kept ? Lines{path.substr(1)} : Lines{});
    }
    // A header request for every case, a body request only for those kept.
    EXPECT_EQ(site.count("/exact.gif"), 2);
    EXPECT_EQ(site.count("/short.gif"), 1);
    EXPECT_FALSE(crawl.headerOnly);
}

TEST_F(EngineTest, MinimumSizeBoxEmptyOrNotANumber) {
    site.page("/p.html", "<IMG SRC=\"x.gif\">");
    site.picture("/x.gif");
    host.chkMinSize = true;
    host.minSize.clear();
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/x.gif"})); // no header request

    host.minSize = "big";
    runFrom(site.url("/p.html"));
    // The header request is made; the conversion error then ends the run.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/x.gif", "/p.html", "HEAD /x.gif"}));
    EXPECT_EQ(reports(), (Lines{"'big' is not a valid integer value"}));
    EXPECT_FALSE(crawl.headerOnly);
    EXPECT_FALSE(crawl.running());
}

// The size test reads its options again once the header has come: switched off meanwhile, the
// picture is downloaded whatever its size.
TEST_F(EngineTest, SizeTestSwitchedOffDuringTheHeaderRequest) {
    struct Case {
        const char* name;
        std::function<void(RecordingHost&)> change;
    };
    const Case cases[] = {
        {"box unchecked", [](RecordingHost& h) { h.chkMinSize = false; }},
        {"size emptied", [](RecordingHost& h) { h.minSize.clear(); }},
    };
    site.page("/p.html", "<IMG SRC=\"small.gif\">");
    site.set("/small.gif", sized(100));
    const auto success = crawl.NMHTTP1.OnSuccess;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.chkMinSize = true;
        host.minSize = "1";
        host.clear();
        std::filesystem::remove(incoming() + "/small.gif");
        // The header request's success comes while the download waits for it.
        crawl.NMHTTP1.OnSuccess = [this, &c, previous = success](TCmdType k) {
            if (crawl.headerOnly)
                c.change(host);
            previous(k);
        };
        runFrom(site.url("/p.html"));
        EXPECT_TRUE(logHas("Number of bytes in '" + site.url("/small.gif") + "' is 100"));
        EXPECT_FALSE(logHas("Skipping... too small..."));
        EXPECT_TRUE(std::filesystem::exists(incoming() + "/small.gif"));
    }
}

TEST_F(EngineTest, RedirectedHeaderRequest) {
    site.page("/p.html", "<IMG SRC=\"old.gif\">");
    site.set("/old.gif", Reply::redirect("/new.gif"));
    site.set("/new.gif", sized(3000));
    host.chkMinSize = true;
    host.minSize = "1";
    runFrom(site.url("/p.html"));
    const std::string moved = site.url("/new.gif");
    EXPECT_TRUE(logHas("Url Holder = " + moved));
    EXPECT_TRUE(logHas("Received header of image as " + moved));
    EXPECT_TRUE(logHas("Number of bytes in '" + moved + "' is 3000"));
    // The body is then asked for at the new address.
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "HEAD /old.gif", "HEAD /new.gif", "/new.gif"}));
    EXPECT_EQ(incomingFiles(), (Lines{"old.gif"}));
}
