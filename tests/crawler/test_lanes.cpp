// Many lanes: the walk fetches ahead over several connections per site, and everything it shows
// is the one-lane walk's: the same log line for line, the same pictures listed and files
// written, the same questions and boxes; only requests fetched ahead that the walk then did not
// take may be added at the server.
#include "engine_fixture.h"

#include "loopback_sockets.h"
#include "picture_archive.h"
#include "picture_bytes.h"
#include "raw_reply_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <thread>

using Kind = HostEvent::Kind;

namespace {
const char* const userSecret = "Basic dXNlcjpzZWNyZXQ="; // user:secret

// A GIF of `size` bytes.
std::string gifOf(std::size_t size) {
    std::string bytes = gifBytes();
    bytes.resize(std::max(size, bytes.size()), '\0');
    return bytes;
}

// What a run showed the user, and what its server was asked.
struct Seen {
    Lines log;
    Lines listed;
    Lines boxes;                              // questions, error boxes, login asks
    std::map<std::string, std::string> files; // incoming: name -> bytes
    Lines requested;                          // sorted
    std::size_t unused = 0;                   // fetched ahead, never taken
    std::size_t taken = 0;
};

// The servers of one case, made afresh for each run (their routes count what they were asked).
struct Servers {
    LocalSite site;
    std::vector<std::unique_ptr<RawReplyServer>> raw;
    std::unique_ptr<ClosedPort> closed;
    std::unique_ptr<NeverAcceptingListener> silent;
    int idleLimitMs = 0; // the client's, for a time-out the test can wait for; 0: as it is
    TempDir dirs;        // for an archive of the case's own
    std::unique_ptr<PictureArchive> archive;
};

// The same text whichever ports this run's servers had. libcurl's texts carry how long a
// connection took, and word a connection's time-out by the timer that ran out first (a
// loaded machine decides which); neither is part of what the walk did.
std::string portsAndTimingsOut(std::string line, const Servers& servers) {
    static const std::regex ms(" after [0-9]+ (ms|milliseconds)");
    line = std::regex_replace(line, ms, " after N ms");
    std::vector<std::pair<int, std::string>> ports = {{servers.site.port(), "SITE"}};
    for (std::size_t i = 0; i < servers.raw.size(); ++i)
        ports.emplace_back(servers.raw[i]->port(), "RAW" + std::to_string(i));
    if (servers.closed)
        ports.emplace_back(servers.closed->port(), "CLOSED");
    if (servers.silent)
        ports.emplace_back(servers.silent->port(), "SILENT");
    for (const auto& [port, name] : ports) {
        for (const std::string& from :
             {"127.0.0.1:" + std::to_string(port), "127.0.0.1 port " + std::to_string(port)}) {
            for (std::size_t at = line.find(from); at != std::string::npos;
                 at = line.find(from, at))
                line.replace(at, from.size(), name);
        }
    }
    static const std::regex timedOut("(Failed to connect to \\S+ after N ms: Timeout was reached"
                                     "|Connection timeout after N ms)");
    return std::regex_replace(line, timedOut, "connection timed out");
}

struct LaneCase {
    const char* name;
    std::function<void(Servers&, RecordingHost&)> setUp; // the site and the options
    // The start of a line the walk must log, so the case shows what it is about.
    const char* logs = nullptr;
    std::string start = "/p.html";
};

void PrintTo(const LaneCase& c, std::ostream* os) {
    *os << c.name;
}

// One walk of the case's site with `lanes` connections per site.
Seen walk(const LaneCase& c, int lanes) {
    TempDir dirs;
    const std::string incoming = dirs.file("incoming");
    std::filesystem::create_directories(incoming);
    std::filesystem::create_directories(dirs.file("xfer"));
    RecordingHost host;
    SiteCrawl crawl{host};
    host.attach(crawl);
    host.incomingDir = incoming;
    host.xferDir = dirs.file("xfer");
    host.connections = lanes;
    Servers servers;
    c.setUp(servers, host);
    if (servers.idleLimitMs > 0)
        crawl.NMHTTP1.IdleLimit = servers.idleLimitMs;
    host.urlSelector = servers.site.url(c.start);
    host.runReportingErrors();

    Seen seen;
    for (const std::string& line : host.texts(Kind::Log))
        seen.log.push_back(portsAndTimingsOut(line, servers));
    seen.listed = host.texts(Kind::PictureListed);
    for (const HostEvent& e : host.events())
        if (e.kind == Kind::AskYesNo || e.kind == Kind::ShowError || e.kind == Kind::AskLogin ||
            e.kind == Kind::ErrorReport)
            seen.boxes.push_back(portsAndTimingsOut(describe(e), servers));
    for (const auto& entry : std::filesystem::directory_iterator(incoming)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seen.files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    seen.requested = servers.site.requested();
    std::sort(seen.requested.begin(), seen.requested.end());
    seen.unused = crawl.lanes().unused();
    seen.taken = crawl.lanes().taken();
    EXPECT_EQ(crawl.NMHTTP1.prefetchCount(), 0u) << "nothing fetched ahead outlives the run";
    return seen;
}

// Thirty pictures over three pages, the failures a walk meets among them.
void manyPictures(Servers& s, RecordingHost&) {
    std::string p;
    for (int i = 0; i < 12; ++i)
        p += "<IMG SRC=\"p" + std::to_string(i) + ".gif\">";
    p += "<IMG SRC=\"gone.gif\"><IMG SRC=\"fake.gif\"><IMG SRC=\"old.gif\">"
         "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\"><IMG SRC=\"p3.gif\">"
         "<A HREF=\"q.html\"><A HREF=\"missing.html\"><A HREF=\"moved\"><A HREF=\"r.html\">";
    s.site.page("/p.html", p);
    for (int i = 0; i < 12; ++i)
        s.site.picture("/p" + std::to_string(i) + ".gif", gifOf(100 + i));
    s.site.page("/fake.gif", "<html>not a picture</html>");
    s.site.set("/old.gif", Reply::redirect("/new.gif"));
    s.site.picture("/new.gif", gifOf(300));
    s.site.picture("/a/x.gif", gifOf(400));
    s.site.picture("/b/x.gif", gifOf(401));
    std::string q;
    for (int i = 0; i < 8; ++i)
        q += "<IMG SRC=\"q" + std::to_string(i) + ".gif\">";
    s.site.page("/q.html", q + "<A HREF=\"p.html\"><A HREF=\"r.html\">");
    for (int i = 0; i < 8; ++i)
        s.site.picture("/q" + std::to_string(i) + ".gif", gifOf(200 + i));
    s.site.set("/moved", Reply::redirect("/moved/"));
    s.site.page("/moved/", "<IMG SRC=\"m.gif\"><A HREF=\"../moved\">");
    s.site.picture("/moved/m.gif", gifOf(500));
    s.site.page("/r.html", "<IMG SRC=\"r.gif\"><IMG SRC=\"p0.gif\">");
    s.site.picture("/r.gif", gifOf(600));
}

// Six open pictures and six in a folder that asks for a login (user:secret), in turns; the
// locked one first or the open one.
void lockedPictures(Servers& s, bool lockedFirst) {
    std::string p;
    for (int i = 0; i < 6; ++i) {
        const std::string open = "<IMG SRC=\"open" + std::to_string(i) + ".gif\">";
        const std::string locked = "<IMG SRC=\"locked/l" + std::to_string(i) + ".gif\">";
        p += lockedFirst ? locked + open : open + locked;
        s.site.picture("/open" + std::to_string(i) + ".gif", gifOf(100 + i));
        s.site.set("/locked/l" + std::to_string(i) + ".gif", Route([i](const RecordedRequest& r) {
                       return r.header("Authorization") == userSecret
                                  ? Reply::picture(gifOf(700 + i), "image/gif")
                                  : Reply::needsLogin("pictures");
                   }));
    }
    s.site.page("/p.html", p);
}

const LaneCase kCases[] = {
    {"pictures, pages, 404s, a page under a picture's name, redirects, same names", manyPictures},
    {"deeper than the depth, and fetched twice allowed",
     [](Servers& s, RecordingHost& host) {
         manyPictures(s, host);
         host.recurseDepth = "3";
         host.getTwice = false;
     }},
    {"skipping pictures fetched before and names already there",
     [](Servers& s, RecordingHost& host) {
         manyPictures(s, host);
         host.getTwice = true;
         host.chkSameName = true;
     }},
    {"the minimum size's header requests",
     [](Servers& s, RecordingHost& host) {
         s.site.page("/p.html", "<IMG SRC=\"small.gif\"><IMG SRC=\"big.gif\"><IMG SRC=\"b2.gif\">"
                                "<IMG SRC=\"gone.gif\"><IMG SRC=\"small2.gif\">");
         s.site.picture("/small.gif", gifOf(100));
         s.site.picture("/small2.gif", gifOf(900));
         s.site.picture("/big.gif", gifOf(5000));
         s.site.picture("/b2.gif", gifOf(3000));
         host.chkMinSize = true;
         host.minSize = "2";
     }},
    {"a login asked for by the pictures' folder, given",
     [](Servers& s, RecordingHost& host) {
         lockedPictures(s, false);
         host.loginAnswers = {RecordingHost::given("user", "secret")};
     }},
    {"a login asked for by the first picture, refused",
     [](Servers& s, RecordingHost& host) {
         lockedPictures(s, true);
         host.loginAnswers = {RecordingHost::refused()};
     }},
    {"a body cut off, a refused connection and a slow picture among good ones",
     [](Servers& s, RecordingHost&) {
         s.raw.push_back(std::make_unique<RawReplyServer>(
             "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 5000\r\n\r\n" +
             gifBytes()));
         s.closed = std::make_unique<ClosedPort>();
         const std::string cut = s.raw.back()->url("/cut.gif");
         const std::string refused =
             "http://127.0.0.1:" + std::to_string(s.closed->port()) + "/refused.gif";
         std::string p;
         for (int i = 0; i < 10; ++i)
             p += "<IMG SRC=\"g" + std::to_string(i) + ".gif\">";
         p.insert(p.find("<IMG SRC=\"g3"), "<IMG SRC=\"" + cut + "\">");
         p.insert(p.find("<IMG SRC=\"g6"), "<IMG SRC=\"" + refused + "\">");
         s.site.page("/p.html", p + "<A HREF=\"q.html\">");
         for (int i = 0; i < 10; ++i) {
             Reply r = Reply::picture(gifOf(100 + i), "image/gif");
             if (i == 1)
                 r.delayMs = 150; // the pictures after it arrive first
             s.site.set("/g" + std::to_string(i) + ".gif", r);
         }
         s.site.page("/q.html", "<IMG SRC=\"g9.gif\"><IMG SRC=\"q.gif\">");
         s.site.picture("/q.gif");
     },
     "Picture not fetched: http://CLOSED/refused.gif -- "},
    {"a connection that times out among pictures that arrive",
     [](Servers& s, RecordingHost&) {
         s.silent = std::make_unique<NeverAcceptingListener>();
         s.idleLimitMs = 400;
         const std::string silent =
             "http://127.0.0.1:" + std::to_string(s.silent->port()) + "/never.gif";
         std::string p;
         for (int i = 0; i < 6; ++i) {
             p += "<IMG SRC=\"t" + std::to_string(i) + ".gif\">";
             if (i == 1)
                 p += "<IMG SRC=\"" + silent + "\">";
             s.site.picture("/t" + std::to_string(i) + ".gif", gifOf(100 + i));
         }
         s.site.page("/p.html", p);
     },
     "Connection Timed out."},
    {"the archive's options: collected before, duplicates, a trashed picture, too small",
     [](Servers& s, RecordingHost& h) {
         s.archive = std::make_unique<PictureArchive>(s.dirs.file("archive.sqlite3"));
         h.pictureArchive = s.archive.get();
         h.skipEarlier = true;
         h.skipDuplicates = true;
         h.minPixels = "300x300";
         const std::string trashedBytes = gifOfSize(500, 500, 9);
         // Collected by an earlier run: one address, and bytes the user trashed since.
         ArchivedPicture before;
         before.address = s.site.url("/before.gif");
         before.folder = "/elsewhere";
         before.name = "before.gif";
         s.archive->add(before);
         ArchivedPicture trashed;
         trashed.address = "http://127.0.0.2/old.gif";
         trashed.hash = *hashOfBytes(trashedBytes);
         trashed.folder = "/elsewhere";
         trashed.name = "old.gif";
         trashed.state = PictureState::Trashed;
         s.archive->add(trashed);
         s.archive->flush();
         std::string wide = jpegHeaderOfSize(4000, 100);
         wide.resize(256 * 1024, 'w');
         s.site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"before.gif\"><IMG SRC=\"wide.jpg\">"
                                "<A HREF=\"q.html\">q</A><IMG SRC=\"again.gif\"><IMG SRC=\"b.gif\">");
         s.site.page("/q.html", "<IMG SRC=\"x/a.gif\"><IMG SRC=\"tiny.gif\"><IMG SRC=\"c.gif\">"
                                "<IMG SRC=\"a.gif\">");
         s.site.picture("/a.gif", gifOfSize(400, 400, 1));
         s.site.picture("/x/a.gif", gifOfSize(400, 400, 1));
         s.site.picture("/before.gif", gifOfSize(400, 400, 2));
         s.site.picture("/wide.jpg", wide);
         s.site.picture("/again.gif", trashedBytes);
         s.site.picture("/b.gif", gifOfSize(300, 301, 3));
         s.site.picture("/tiny.gif", gifOfSize(16, 16, 4));
         s.site.picture("/c.gif", gifOfSize(640, 480, 5));
     },
     "Duplicate of old.gif"},
    {"a busy server's Retry-After",
     [](Servers& s, RecordingHost&) {
         auto asks = std::make_shared<int>(0);
         s.site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"busy.gif\"><IMG SRC=\"b.gif\">"
                                "<IMG SRC=\"c.gif\">");
         s.site.set("/busy.gif", Route([asks](const RecordedRequest&) {
                        if (++*asks == 1) {
                            Reply busy = Reply::notFound();
                            busy.status = 503;
                            return busy.header("Retry-After", "1");
                        }
                        return Reply::picture(gifBytes(), "image/gif");
                    }));
         for (const char* name : {"/a.gif", "/b.gif", "/c.gif"})
             s.site.picture(name);
     }},
};

class Lanes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(Lanes, ManyLanesShowExactlyTheOneLaneWalk) {
    const LaneCase& c = GetParam();
    const Seen one = walk(c, 1);
    if (c.logs) {
        EXPECT_TRUE(std::any_of(one.log.begin(), one.log.end(), [&c](const std::string& line) {
            return line.rfind(c.logs, 0) == 0;
        })) << join(one.log);
    }
    for (int lanes : {6, 16}) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes");
        const Seen many = walk(c, lanes);
        EXPECT_EQ(many.log, one.log) << join(many.log);
        EXPECT_EQ(many.listed, one.listed);
        EXPECT_EQ(many.boxes, one.boxes);
        EXPECT_EQ(many.files, one.files);
        EXPECT_GT(many.taken, 0u) << "the walk took requests fetched ahead";
        // Every request of the one-lane walk, and only those, but for the ones fetched ahead
        // and never taken (one dropped before it went out never reached the server).
        EXPECT_LE(many.requested.size(), one.requested.size() + many.unused);
        EXPECT_TRUE(std::includes(many.requested.begin(), many.requested.end(),
                                  one.requested.begin(), one.requested.end()))
            << join(many.requested);
    }
    EXPECT_EQ(one.taken, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sites, Lanes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LaneCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Stop while several lanes are in flight ends every one at once and leaves no file behind.
TEST_F(EngineTest, StopEndsEveryLaneAndLeavesNoFile) {
    std::string p;
    for (int i = 0; i < 40; ++i) {
        p += "<IMG SRC=\"s" + std::to_string(i) + ".gif\">";
        Reply slow = Reply::picture(gifOf(4000), "image/gif");
        slow.slow(500, 20); // long enough for Stop to find them under way
        site.set("/s" + std::to_string(i) + ".gif", slow);
    }
    site.page("/p.html", p + "<A HREF=\"q.html\">");
    site.page("/q.html", "x");
    host.connections = 6;
    onFirst(Kind::PictureListed, "s1.gif", [this] { later([this] { crawl.btnStopClick(); }); });
    runFrom(site.url("/p.html"));

    EXPECT_FALSE(crawl.running());
    EXPECT_EQ(crawl.NMHTTP1.prefetchCount(), 0u);
    const Lines lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Aborted by user."), lines.end())
        << join(lines);
    // Only finished pictures, under their names: no temporary file of any lane is left.
    for (const std::string& name : incomingFiles())
        EXPECT_EQ(name.rfind("s", 0), 0u) << name;
    EXPECT_EQ(incomingFiles().size(), listed().size());
    EXPECT_LT(listed().size(), 40u);
    // Nothing more reaches the server once the run is over.
    const std::size_t asked = site.requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(site.requests().size(), asked);
}

// A pause between requests is one lane: the server asked to be spared.
TEST_F(EngineTest, AWaitBetweenRequestsFetchesNothingAhead) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\"><IMG SRC=\"c.gif\">");
    for (const char* name : {"/a.gif", "/b.gif", "/c.gif"})
        site.picture(name);
    host.connections = 6;
    host.waitBetween = "20";
    runFrom(site.url("/p.html"));
    EXPECT_EQ(listed(), (Lines{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(crawl.lanes().taken(), 0u);
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a.gif", "/b.gif", "/c.gif"}));
}
} // namespace
