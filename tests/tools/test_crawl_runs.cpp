// The built gleanery-crawl run as a user runs it, against a scripted site on 127.0.0.1: a small
// site collected, runs that must not start, Ctrl+C and SIGTERM in the middle of a picture, a
// login answered on standard input, the settings hive, --help and bad command lines.
#include "cli_test_support.h"
#include "crawl_process.h"

#include "gleanery_version.h"
#include "loopback_sockets.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

long countOf(const Lines& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A folder of the test's own: HOME for the program, a hive naming an existing transfer folder
// (so the program has nothing to say about its settings), and an incoming folder that does not
// exist yet.
class CrawlRun : public ::testing::Test {
public:
    void SetUp() override {
        home = dir.file("home");
        fs::create_directories(home + "/tmp");
        incoming = dir.file("incoming");
        transfer = dir.file("transfer");
        fs::create_directories(transfer);
        hive = dir.file("settings.reg");
        writeHive({});
    }

    // The hive with the transfer folder and `values`.
    void writeHive(std::vector<StoredValue> values) {
        values.insert(values.begin(), hiveString("Transfer", transfer));
        writeFile(hive, hiveText(values));
    }

    // --registry with the test's hive, then `args`.
    CrawlResult crawl(const Lines& args, const std::string& input = {}) {
        Lines all{"--registry", hive};
        all.insert(all.end(), args.begin(), args.end());
        return runCrawl(all, home, input);
    }

    std::string missingTransfer() const { return dir.file("no-transfer"); }

    TempDir dir;
    ScriptedServer site;
    std::string home;
    std::string incoming;
    std::string transfer;
    std::string hive;
};

// Pages linking pages, pictures, a redirect, a link too deep, a picture met twice: collected
// into an incoming folder that --yes creates.
TEST_F(CrawlRun, CollectsASmallSite) {
    site.set("/", Reply::page("<html><IMG SRC=\"one.gif\"><A HREF=\"a.html\">a</A>"
                              "<A HREF=\"old.html\">old</A></html>"));
    site.set("/a.html", Reply::page("<IMG SRC=\"two.jpg\"><IMG SRC=\"one.gif\">"
                                    "<A HREF=\"deep.html\">deep</A>"));
    site.set("/old.html", Reply::redirect(site.url("/new.html")));
    site.set("/new.html", Reply::page("<IMG SRC=\"three.gif\">"));
    site.set("/deep.html", Reply::page("x"));
    site.set("/one.gif", Reply::picture(tinyGif(), "image/gif"));
    // Many blocks, so the body comes in many packets.
    site.set("/two.jpg",
             Reply::picture("\xFF\xD8\xFF" + std::string(64 * 1024, 'j')).slow(2048, 1));
    site.set("/three.gif", Reply::picture(tinyGif(), "image/gif"));

    // One connection: the site sees the walk's own order, which fetching ahead would not keep.
    const CrawlResult run =
        crawl({"--connections", "1", "--depth", "2", "--incoming", incoming, "--yes", site.url()});

    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fileNames(incoming), (Lines{"one.gif", "three.gif", "two.jpg"}));
    EXPECT_EQ(requestLines(site), (Lines{"GET /", "GET /one.gif", "GET /a.html", "GET /two.jpg",
                                         "GET /old.html", "GET /new.html", "GET /three.gif"}));

    const std::string root = site.url("");
    const Lines& log = run.logLines;
    EXPECT_EQ(countOf(log, "Depth exceeded -- not fetched."), 1);
    EXPECT_EQ(countOf(log, "Got link " + root + "/old.html as " + root + "/new.html"), 1);
    EXPECT_EQ(countOf(log, "URL redirect was requested to " + root + "/new.html"), 1);
    EXPECT_EQ(countOf(log, "Success"), 6); // every page and picture but the redirect's reply
    EXPECT_EQ(countOf(log, "Looking for host..." + root), 3); // the three pages asked for

    // Status lines: marked, one per change, never a copy of the log line that follows them.
    const Lines& out = run.outLines;
    EXPECT_EQ(countOf(out, "[status] Receiving " + incoming + "/two.jpg"), 1)
        << "one line for the whole body, not one per packet";
    EXPECT_GE(countOf(out, "[status] Transaction Completed 200"), 6);
    EXPECT_EQ(countOf(out, "[status] Success"), 0);
    EXPECT_EQ(countOf(out, "[status] Looking for host..." + root), 0);
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_FALSE(startsWith(out[i], "[status] ") && out[i] == out[i - 1]) << out[i];
    for (const std::string& line : out)
        EXPECT_EQ(line.find("% of "), std::string::npos) << "progress printed: " << line;
}

// A saved picture gets the mode the user's umask gives any new file, not the temporary file's
// 0600: the program reads the umask it started with, so each case is a process of its own.
TEST_F(CrawlRun, SavedPicturesGetTheModeOfTheUmask) {
    site.set("/", Reply::page("<IMG SRC=\"one.gif\"><IMG SRC=\"two.jpg\">"));
    site.set("/one.gif", Reply::picture(tinyGif(), "image/gif"));
    site.set("/two.jpg", Reply::picture("\xFF\xD8\xFF" + std::string(1024, 'j')));
    const struct {
        mode_t umask;
        fs::perms expected;
    } cases[] = {{022, fs::perms(0644)}, {077, fs::perms(0600)}, {002, fs::perms(0664)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        fs::remove_all(incoming);
        const mode_t saved = ::umask(c.umask); // the program inherits it
        const CrawlResult run = crawl({"--depth", "1", "--incoming", incoming, "--yes", site.url()});
        ::umask(saved);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        ASSERT_EQ(fileNames(incoming), (Lines{"one.gif", "two.jpg"}));
        for (const char* name : {"one.gif", "two.jpg"})
            EXPECT_EQ(fs::status(incoming + "/" + name).permissions(), c.expected) << name;
    }
}

// Runs that must not start: the exit status 1, the reason as one line, nothing asked of the
// site, no folder made.
struct Refusal {
    const char* name;
    std::vector<StoredValue> hive;                      // besides the transfer folder
    bool incomingExists;                                // made before the run
    std::function<Lines(const CrawlRun&)> args;         // after --registry
    std::function<std::string(const CrawlRun&)> reason; // the line on standard error
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class RefusedRun : public CrawlRun, public ::testing::WithParamInterface<Refusal> {};

const std::vector<Refusal> refusals = {
    {"MissingIncomingWithoutYes",
     {},
     false,
     [](const CrawlRun& t) {
         return Lines{"--incoming", t.incoming, t.site.url()};
     },
     [](const CrawlRun&) {
         return "gleanery-crawl: Incoming directory doesn't exist -- create? No (give --yes to "
                "create it)";
     }},
    {"MissingTransferWithoutYes",
     {},
     true,
     [](const CrawlRun& t) {
         return Lines{"--incoming", t.incoming, "--transfer", t.missingTransfer(), t.site.url()};
     },
     [](const CrawlRun&) {
         return "gleanery-crawl: Xfer directory doesn't exist -- create? No (give --yes to "
                "create it)";
     }},
    {"EmptyAddress",
     {},
     true,
     [](const CrawlRun& t) {
         return Lines{"--incoming", t.incoming, ""};
     },
     [](const CrawlRun&) { return "gleanery-crawl: not started: the address is empty"; }},
    {"DepthTheEngineRefuses",
     {hiveString("Depth", "two")},
     true,
     [](const CrawlRun& t) {
         return Lines{"--incoming", t.incoming, t.site.url()};
     },
     [](const CrawlRun&) { return "gleanery-crawl: 'two' is not a valid integer value."; }},
    {"ProxyPortTheEngineRefuses",
     {hiveString("Proxy", "127.0.0.1"), hiveString("ProxyPort", "x"), hiveNumber("UseProxy", 1),
      hiveNumber("DontWalkOffsite", 1), hiveNumber("DontGetPicsTwice", 1),
      hiveNumber("DontGetSameName", 0), hiveNumber("chkMinSize", 0)},
     true,
     [](const CrawlRun& t) {
         return Lines{"--incoming", t.incoming, t.site.url()};
     },
     [](const CrawlRun&) { return "gleanery-crawl: 'x' is not a valid integer value."; }},
    {"IncomingWithoutAName",
     {},
     false,
     [](const CrawlRun& t) {
         return Lines{"--incoming", "", "--yes", t.site.url()};
     },
     [](const CrawlRun&) { return "gleanery-crawl: Unable to create directory."; }},
};

TEST_P(RefusedRun, ExitsOneWithTheReason) {
    writeHive(GetParam().hive);
    if (GetParam().incomingExists)
        fs::create_directories(incoming);
    site.set("/", Reply::page("<IMG SRC=\"a.gif\">"));

    const CrawlResult run = crawl(GetParam().args(*this));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errLines, Lines{GetParam().reason(*this)});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(requestLines(site), Lines{});
    EXPECT_EQ(exists(incoming), GetParam().incomingExists);
    EXPECT_FALSE(exists(missingTransfer()));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedRun, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrawlRun, YesCreatesBothMissingFolders) {
    site.set("/", Reply::page("<IMG SRC=\"a.gif\">"));
    site.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
    const std::string newIncoming = dir.file("new/in/coming");
    const std::string newTransfer = dir.file("new/keep");

    const CrawlResult run =
        crawl({"--incoming", newIncoming, "--transfer", newTransfer, "--yes", site.url()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fileNames(newIncoming), Lines{"a.gif"});
    EXPECT_TRUE(fs::is_directory(newTransfer));
}

// Ctrl+C and SIGTERM while a picture arrives: Stop, as the window's button does it. The
// transfer is aborted, the walk ends, the rest of the open page is only logged, and the
// partial file stays where it was being written (not listed, not fetched again).
class StopBySignal : public CrawlRun, public ::testing::WithParamInterface<int> {};

TEST_P(StopBySignal, EndsTheRunAsStopDoes) {
    constexpr std::size_t blocks = 1000;
    constexpr std::size_t block = 100;
    site.set("/p.html", Reply::page("<IMG SRC=\"slow.gif\"><IMG SRC=\"next.gif\">"
                                    "<A HREF=\"more.html\">more</A>"));
    // Far longer than the test takes: it is stopped long before the end.
    site.set("/slow.gif",
             Reply::picture(std::string(blocks * block, 's'), "image/gif").slow(block, 20));
    site.set("/next.gif", Reply::picture(tinyGif(), "image/gif"));
    site.set("/more.html", Reply::page("x"));
    fs::create_directories(incoming);
    const std::string slowFile = incoming + "/slow.gif";

    // One connection, so nothing is fetched ahead of the picture being stopped.
    CrawlProcess program(
        {"--registry", hive, "--connections", "1", "--incoming", incoming, site.url("/p.html")},
        home);
    ASSERT_TRUE(program.waitForOutput("[status] Receiving " + slowFile + "\n")) << program.out();
    program.sendSignal(GetParam());
    const int status = program.finish();

    EXPECT_EQ(status, 130) << "as a shell reports a program SIGINT stopped; " << program.err();
    EXPECT_EQ(program.err(), "");
    const Lines log = program.logLines();
    const auto stop = std::find(log.begin(), log.end(), "Aborted by user.");
    ASSERT_NE(stop, log.end()) << program.out();
    const std::string root = site.url("");
    EXPECT_EQ(Lines(stop, log.end()),
              (Lines{"Aborted by user.", "Abort Error in retrieveImage()",
                     "Run summary: 1 page walked, 0 pictures saved, 0 pictures skipped, 0 failed, "
                     "stopped by the user, T s."}));
    EXPECT_EQ(countOf(program.outLines(), "[status] Aborted by user."), 0);
    EXPECT_EQ(requestLines(site), (Lines{"GET /p.html", "GET /slow.gif"}));
    // The cut-off download leaves nothing behind, under its name or a temporary one.
    EXPECT_TRUE(fs::is_empty(incoming)) << fs::directory_iterator(incoming)->path();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// The connections per site, from the hive and --connections: a picture that takes its time
// holds one connection; with a second one the walk asks for the next picture meanwhile, with
// one only it waits.
struct Connections {
    const char* name;
    std::vector<StoredValue> hive; // besides the transfer folder
    Lines options;
    bool asksAhead;
};

void PrintTo(const Connections& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionsPerSite : public CrawlRun, public ::testing::WithParamInterface<Connections> {};

TEST_P(ConnectionsPerSite, ASecondConnectionFetchesWhileAPictureIsSlow) {
    writeHive(GetParam().hive);
    site.set("/p.html", Reply::page("<IMG SRC=\"slow.gif\"><IMG SRC=\"next.gif\">"));
    // Far longer than the test takes: it is stopped long before the end.
    site.set("/slow.gif", Reply::picture(std::string(100000, 's'), "image/gif").slow(100, 20));
    site.set("/next.gif", Reply::picture(tinyGif(), "image/gif"));
    fs::create_directories(incoming);
    Lines args{"--registry", hive, "--incoming", incoming};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(site.url("/p.html"));

    CrawlProcess program(args, home);
    ASSERT_TRUE(program.waitForOutput("[status] Receiving " + incoming + "/slow.gif\n"))
        << program.out() << program.err();
    const auto askedForNext = [this] {
        const Lines asked = requestLines(site);
        return std::find(asked.begin(), asked.end(), "GET /next.gif") != asked.end();
    };
    // Asked at once when there is a connection for it; one that never comes is given a while.
    const auto until =
        std::chrono::steady_clock::now() +
        (GetParam().asksAhead ? std::chrono::seconds(10) : std::chrono::milliseconds(500));
    while (!askedForNext() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(askedForNext(), GetParam().asksAhead) << testing::PrintToString(requestLines(site));
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.finish(), 130) << program.err();
    EXPECT_EQ(program.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionsPerSite,
    ::testing::Values(
        Connections{"FirstStartHasMoreThanOne", {}, {}, true},
        Connections{"OneFromTheHive", {hiveNumber("ConnectionsPerSite", 1)}, {}, false},
        Connections{"TwoFromTheHive", {hiveNumber("ConnectionsPerSite", 2)}, {}, true},
        Connections{"OptionOverTheHivesOne",
                    {hiveNumber("ConnectionsPerSite", 1)},
                    {"--connections", "2"},
                    true},
        Connections{
            "OneAsAnOption", {hiveNumber("ConnectionsPerSite", 8)}, {"--connections", "1"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A site that asks for a login: the user id and the password are two lines of standard input.
// Given, the run starts again with the login and the page it opens; refused (the input ends
// first), the walk goes on with the page that asked. The password is never printed.
struct LoginInput {
    const char* name;
    std::string input;
    bool given;
};

void PrintTo(const LoginInput& l, std::ostream* os) {
    *os << l.name;
}

class LoginOnStdin : public CrawlRun, public ::testing::WithParamInterface<LoginInput> {};

TEST_P(LoginOnStdin, AnswersTheSitesLogin) {
    const std::string password = "hunter2-Pw";
    const std::string expected = "Basic dXNlcjpodW50ZXIyLVB3"; // user:hunter2-Pw
    site.set("/secret.html", Route([expected](const RecordedRequest& request) {
                 if (request.header("Authorization") != expected) {
                     Reply denied = Reply::needsLogin("pictures");
                     denied.body = "<IMG SRC=\"denied.gif\">";
                     return denied;
                 }
                 return Reply::page("<IMG SRC=\"a.gif\">");
             }));
    site.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
    site.set("/denied.gif", Reply::picture(tinyGif(), "image/gif"));
    fs::create_directories(incoming);

    const CrawlResult run =
        crawl({"--incoming", incoming, site.url("/secret.html")}, GetParam().input);

    EXPECT_EQ(run.status, GetParam().given ? 0 : 6) << "6: a login refused; " << run.err;
    EXPECT_EQ(run.err, "") << "no prompt when the answers are piped in";
    EXPECT_EQ(run.out.find(password), std::string::npos);
    EXPECT_EQ(run.err.find(password), std::string::npos);
    EXPECT_EQ(countOf(run.outLines, "[status] Need to provide Login and Password..."), 1);
    std::vector<std::string> logins;
    for (const RecordedRequest& r : site.requests())
        logins.push_back(r.target +
                         (r.hasHeader("Authorization")
                              ? (r.header("Authorization") == expected ? " login" : " wrong")
                              : ""));
    if (GetParam().given) {
        // The login goes with every later request to the host that asked for it.
        EXPECT_EQ(logins, (Lines{"/secret.html", "/secret.html login", "/a.gif login",
                                 "/denied.gif login"}));
        EXPECT_EQ(fileNames(incoming), (Lines{"a.gif", "denied.gif"}));
    } else {
        EXPECT_EQ(logins, (Lines{"/secret.html", "/denied.gif"}));
        EXPECT_EQ(fileNames(incoming), Lines{"denied.gif"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginOnStdin,
    ::testing::Values(LoginInput{"TwoLines", "user\nhunter2-Pw\n", true},
                      LoginInput{"WindowsLineEnds", "user\r\nhunter2-Pw\r\n", true},
                      LoginInput{"LastLineWithoutItsLineBreak", "user\nhunter2-Pw", true},
                      LoginInput{"NoInputIsCancel", "", false},
                      LoginInput{"InputEndsAfterTheUserId", "user\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --registry the program reads the window's own hive, and leaves it as it was.
// The archive's options on the command line, run twice on one archive: the second run asks
// for no picture the first collected, keeps no bytes it kept, and ends a picture too small at
// its header.
TEST_F(CrawlRun, ASecondRunOnTheSameArchiveFetchesNothingCollectedBefore) {
    // A GIF's header with its screen's size, then `rest` bytes.
    auto gif = [](char w0, char w1, char h0, std::size_t rest) {
        return "GIF89a" + std::string{w0, w1, h0, '\0', '\x80', '\0', '\0'} + std::string(rest, '\0');
    };
    const std::string wide = gif('\xA0', '\x0F', 10, 256 * 1024); // 4000 x 10
    const std::string square = gif(30, 0, 30, 64);                // 30 x 30
    site.set("/", Reply::page("<IMG SRC=\"one.gif\"><IMG SRC=\"copy/one.gif\">"
                              "<IMG SRC=\"wide.gif\">"));
    site.set("/one.gif", Reply::picture(square, "image/gif"));
    site.set("/copy/one.gif", Reply::picture(square, "image/gif"));
    site.set("/wide.gif", Reply::picture(wide, "image/gif"));
    site.set("/again.html", Reply::page("<IMG SRC=\"elsewhere/same.gif\">"));
    site.set("/elsewhere/same.gif", Reply::picture(square, "image/gif"));
    const std::string archive = dir.file("archive.sqlite3");
    const Lines options{"--connections", "1", "--incoming", incoming, "--yes", "--archive",
                        archive, "--skip-earlier", "--skip-duplicates", "--min-pixels", "20x20"};
    auto withOptions = [&](const std::string& address) {
        Lines args = options;
        args.push_back(address);
        return crawl(args);
    };
    const std::string root = site.url("");
    CrawlResult run = withOptions(site.url());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(fileNames(incoming), (Lines{"one.gif"}));
    EXPECT_EQ(countOf(run.logLines, "Duplicate of one.gif: " + root + "/copy/one.gif"), 1);
    EXPECT_EQ(countOf(run.logLines, "Too small (4000 \xC3\x97 10): " + root + "/wide.gif"), 1);

    fs::remove(incoming + "/one.gif");
    site.clearRequests();
    run = withOptions(site.url());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // copy/one.gif was not kept, so it is no address collected before: asked, and a duplicate.
    EXPECT_EQ(requestLines(site), (Lines{"GET /", "GET /copy/one.gif", "GET /wide.gif"}));
    EXPECT_EQ(countOf(run.logLines, "Collected before: " + root + "/one.gif"), 1);
    run = withOptions(site.url("/again.html"));
    EXPECT_EQ(countOf(run.logLines, "Duplicate of one.gif: " + root + "/elsewhere/same.gif"), 1);
    EXPECT_TRUE(fileNames(incoming).empty());
}

// A folder collected before the archive existed: --archive-add records its pictures (not the
// other files), once; a crawl then knows them as collected.
TEST_F(CrawlRun, AFolderAddedToTheArchiveCountsAsCollected) {
    const std::string old = dir.file("old collection");
    fs::create_directories(old + "/sub");
    writeFile(old + "/kept.gif", tinyGif());
    writeFile(old + "/photo.jpg", "\xFF\xD8\xFF" + std::string(5000, 'p'));
    writeFile(old + "/notes.txt", "no picture");
    writeFile(old + "/.hidden.gif", tinyGif() + "x");
    writeFile(old + "/sub/deeper.gif", tinyGif() + "y");
    const std::string archive = dir.file("archive.sqlite3");
    CrawlResult run = crawl({"--archive", archive, "--archive-add", old});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.outLines, (Lines{"Added 2 of 2 pictures to the archive from " + old +
                                   " (0 known already, 0 unreadable)."}));
    run = crawl({"--archive", archive, "--archive-add", old});
    EXPECT_EQ(run.outLines, (Lines{"Added 0 of 2 pictures to the archive from " + old +
                                   " (2 known already, 0 unreadable)."}));

    site.set("/", Reply::page("<IMG SRC=\"again.gif\">"));
    site.set("/again.gif", Reply::picture(tinyGif(), "image/gif"));
    run = crawl({"--connections", "1", "--incoming", incoming, "--yes", "--archive", archive,
                 "--skip-duplicates", site.url()});
    EXPECT_EQ(countOf(run.logLines, "Duplicate of kept.gif: " + site.url("/again.gif")), 1)
        << run.out;
    EXPECT_TRUE(fileNames(incoming).empty());

    run = crawl({"--archive", archive, "--archive-add", dir.file("missing")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "gleanery-crawl: " + dir.file("missing") + " is no folder\n");
}

TEST_F(CrawlRun, ReadsTheWindowsHiveAndNeverWritesIt) {
    fs::create_directories(incoming);
    const std::string windowHive = home + "/.config/gleanery/HKEY_LOCAL_MACHINE.reg";
    fs::create_directories(fs::path(windowHive).parent_path());
    const std::string stored =
        hiveText({hiveString("Incoming", incoming), hiveString("Transfer", transfer),
                  hiveString("Depth", "1")});
    writeFile(windowHive, stored);
    site.set("/", Reply::page("<IMG SRC=\"a.gif\"><A HREF=\"b.html\">b</A>"));
    site.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));

    const CrawlResult run = runCrawl({site.url()}, home);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(requestLines(site), (Lines{"GET /", "GET /a.gif"})) << "depth 1 from the hive";
    EXPECT_EQ(fileNames(incoming), Lines{"a.gif"});
    EXPECT_EQ(readFile(windowHive), stored);
    EXPECT_EQ(fileNames(fs::path(windowHive).parent_path().string()),
              Lines{"HKEY_LOCAL_MACHINE.reg"});
}

// A hive that is missing: the window's first-start settings (incoming Gleanery in the pictures
// folder, never the temporary folder; transfer the desktop; depth 2), a word on standard error,
// and still no hive.
TEST_F(CrawlRun, MissingHiveGivesTheFirstStartSettings) {
    const std::string missing = dir.file("none.reg");
    site.set("/", Reply::page("<IMG SRC=\"a.gif\"><A HREF=\"b.html\">b</A>"));
    site.set("/b.html", Reply::page("<A HREF=\"c.html\">c</A>"));
    site.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));

    // One connection: the site sees the walk's own order, which fetching ahead would not keep.
    const CrawlResult run =
        runCrawl({"--registry", missing, "--connections", "1", "--yes", site.url()}, home);

    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.errLines.size(), 1u) << run.err;
    EXPECT_TRUE(startsWith(run.errLines[0], "gleanery-crawl: no settings read from " + missing))
        << run.errLines[0];
    EXPECT_NE(run.errLines[0].find("nothing is written back"), std::string::npos);
    EXPECT_EQ(fileNames(home + "/Pictures/Gleanery"), Lines{"a.gif"});
    EXPECT_EQ(fileNames(home + "/tmp"), Lines{});
    EXPECT_TRUE(fs::is_directory(home + "/Desktop")) << "the transfer folder, made by --yes";
    EXPECT_EQ(requestLines(site), (Lines{"GET /", "GET /a.gif", "GET /b.html"}));
    EXPECT_FALSE(exists(missing));
}

TEST_F(CrawlRun, HelpNamesEveryOption) {
    const CrawlResult run = runCrawl({"--help"}, home);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option :
         {"--depth N", "--incoming DIR", "--transfer DIR", "--offsite", "--fetch-twice",
          "--skip-same-name", "--min-size KB", "--proxy HOST:PORT", "--wait MS", "--connections N",
          "--no-wider-sources", "--more-types", "--yes", "--registry FILE", "--help", "[status] ",
          "--no-verbose, -nv", "--quiet, -q", "--version", "Exit status"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST_F(CrawlRun, VersionIsTheProjectsVersion) {
    const CrawlResult run = runCrawl({"--version", "--bogus"}, home);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "gleanery-crawl " GLEANERY_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// The exit status says how the run went, as wget's do where they mean the same: a start page
// that could not be reached 4, a login refused 6, a start page that answered an error 8; a
// picture or a later page that failed leaves the run a success. A run that saved nothing says
// why after its summary, on the last line.
struct ExitCase {
    const char* name;
    // Sets up the site; returns the address to start from ("CLOSED": a refused port).
    std::function<std::string(ScriptedServer&)> start;
    std::string input; // standard input: the login's answers
    Lines options;
    int status;
    std::string why; // the last line after the summary; empty when the summary is last
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitStatus : public CrawlRun, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, SaysHowTheRunWent) {
    fs::create_directories(incoming);
    ClosedPort closed;
    const std::string start = GetParam().start(site);
    const std::string address =
        start == "CLOSED" ? "127.0.0.1:" + std::to_string(closed.port()) + "/" : start;
    Lines args{"--incoming", incoming};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(address);
    const CrawlResult run = crawl(args, GetParam().input);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    const Lines& log = run.logLines;
    const std::size_t summaryAt = GetParam().why.empty() ? 1 : 2;
    ASSERT_GE(log.size(), summaryAt);
    EXPECT_TRUE(startsWith(log[log.size() - summaryAt], "Run summary: ")) << run.out;
    if (!GetParam().why.empty()) {
        EXPECT_EQ(log.back(), GetParam().why);
        EXPECT_EQ(countOf(run.outLines, "[status] " + GetParam().why), 0)
            << "the status line says it too, printed once as the log line";
    }
}

Reply lockedPage() {
    return Reply::needsLogin();
}

const std::string noneFound =
    "No pictures saved: the 1 page walked names no .jpg or .gif picture ('Also collect .jpeg "
    "and .png' is off)";

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    ::testing::Values(
        ExitCase{"PicturesAndAPageFailedStillWentWell",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::page("<IMG SRC=\"gone.gif\"><A HREF=\"gone.html\">g</A>"));
                     return s.url();
                 },
                 "", {}, 0, "No pictures saved: 1 picture failed"},
        ExitCase{"OnlyPngPicturesSayWhichBoxWouldTakeThem",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::page("<IMG SRC=\"a.png\"><IMG SRC=\"b.PNG\"><IMG SRC=\"a.png\">"
                                            "<IMG SRC=\"mailto:x.png\">"));
                     return s.url();
                 },
                 "", {}, 0,
                 "No pictures saved: 2 pictures were .png (turn on 'Also collect .jpeg and .png')"},
        ExitCase{"APictureSavedSaysNothingMore",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::page("<IMG SRC=\"a.gif\">"));
                     s.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
                     return s.url();
                 },
                 "", {}, 0, ""},
        ExitCase{"APageWithoutPictures",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::page("<P>Nothing to see.</P>"));
                     return s.url();
                 },
                 "", {}, 0, noneFound},
        ExitCase{"EverythingTooSmall",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::page("<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\">"));
                     s.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
                     s.set("/b.gif", Reply::picture(tinyGif(), "image/gif"));
                     return s.url();
                 },
                 "", {"--min-size", "5"}, 0,
                 "No pictures saved: 2 pictures skipped (2 too small)"},
        ExitCase{"ConnectionRefused", [](ScriptedServer&) { return std::string("CLOSED"); },
                 "", {}, 4, "No pictures saved: the start page could not be reached"},
        ExitCase{"UnknownHost",
                 [](ScriptedServer&) { return std::string("http://no-such-host.invalid/"); }, "",
                 {}, 4, "No pictures saved: the start page could not be reached"},
        ExitCase{"StartPageNotFound",
                 [](ScriptedServer& s) {
                     s.set("/typo.html", Reply::notFound());
                     return s.url("/typo.html");
                 },
                 "", {}, 8, "No pictures saved: the start page answered 404 Not Found"},
        ExitCase{"StartPageServerError",
                 [](ScriptedServer& s) {
                     Reply broken = Reply::page("oops");
                     broken.status = 500;
                     s.set("/", broken);
                     return s.url();
                 },
                 "", {}, 8,
                 "No pictures saved: the start page answered 500 Internal Server Error"},
        ExitCase{"RedirectToAMissingPage",
                 [](ScriptedServer& s) {
                     s.set("/", Reply::redirect(s.url("/moved.html")));
                     return s.url();
                 },
                 "", {}, 8, "No pictures saved: the start page answered 404 Not Found"},
        ExitCase{"LoginCancelled",
                 [](ScriptedServer& s) {
                     s.set("/", lockedPage());
                     return s.url();
                 },
                 "", {}, 6, "No pictures saved: a site asked for a login and it was not given"},
        ExitCase{"LoginRefusedByTheSiteThenCancelled",
                 [](ScriptedServer& s) {
                     s.set("/", lockedPage());
                     return s.url();
                 },
                 "user\nwrong\n", {}, 6,
                 "No pictures saved: a site asked for a login and it was not given"},
        ExitCase{"LoginAcceptedWentWell",
                 [](ScriptedServer& s) {
                     s.set("/", Route([](const RecordedRequest& r) {
                               return r.header("Authorization") == "Basic dXNlcjpzZWNyZXQ="
                                          ? Reply::page("<IMG SRC=\"a.gif\">")
                                          : Reply::needsLogin();
                           }));
                     s.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
                     return s.url();
                 },
                 "user\nsecret\n", {}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// How much of the log is printed: all of it with the status lines; with -nv the pages fetched,
// the pictures saved, the failures and the summary; with -q the failures and the summary.
TEST_F(CrawlRun, OutputLevels) {
    site.set("/", Reply::page("<IMG SRC=\"a.gif\"><IMG SRC=\"gone.gif\"><A HREF=\"b.html\">b</A>"
                              "<A HREF=\"nope.html\">n</A>"));
    site.set("/a.gif", Reply::picture(tinyGif(), "image/gif"));
    site.set("/b.html", Reply::page("b"));
    fs::create_directories(incoming);
    const std::string root = site.url("");
    const std::string summary =
        "Run summary: 3 pages walked, 1 picture saved, 0 pictures skipped, 2 failed (1 page, "
        "1 picture), T s.";
    const auto run = [&](const char* level) {
        Lines args{"--connections", "1", "--incoming", incoming, "--fetch-twice"};
        if (*level)
            args.push_back(level);
        args.push_back(site.url());
        fs::remove_all(incoming);
        fs::create_directories(incoming);
        return crawl(args);
    };

    const CrawlResult all = run("");
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(countOf(all.logLines, "Fetching link " + root + "/b.html"), 1);
    EXPECT_GT(all.outLines.size(), all.logLines.size()) << "status lines too";
    EXPECT_EQ(all.logLines.back(), summary);

    for (const char* level : {"-nv", "--no-verbose"}) {
        const CrawlResult nv = run(level);
        EXPECT_EQ(nv.status, 0) << nv.err;
        EXPECT_EQ(nv.logLines, (Lines{"Fetched " + root + "/", "Saved " + root + "/a.gif as a.gif",
                                      "File not found:  " + root + "/gone.gif",
                                      "Fetched " + root + "/b.html",
                                      "File not found:  " + root + "/nope.html", summary}))
            << level;
        EXPECT_EQ(nv.outLines.size(), nv.logLines.size()) << "no status lines";
    }
    for (const char* level : {"-q", "--quiet"}) {
        const CrawlResult q = run(level);
        EXPECT_EQ(q.status, 0) << q.err;
        EXPECT_EQ(q.outLines.size(), 3u) << q.out;
        EXPECT_EQ(q.logLines, (Lines{"File not found:  " + root + "/gone.gif",
                                     "File not found:  " + root + "/nope.html", summary}))
            << level;
    }
}

// A bad command line: status 2 and one line saying why; nothing is fetched or made.
class BadCommandLine : public CrawlRun, public ::testing::WithParamInterface<Lines> {};

TEST_P(BadCommandLine, ExitsTwoWithOneLine) {
    Lines args = GetParam();
    for (std::string& a : args)
        if (a == "URL")
            a = site.url();
    args.insert(args.begin(), {"--incoming", incoming, "--yes"});
    const CrawlResult run = crawl(args);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(run.errLines.size(), 1u) << run.err;
    EXPECT_TRUE(startsWith(run.errLines[0], "gleanery-crawl: ")) << run.errLines[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(requestLines(site), Lines{});
    EXPECT_FALSE(exists(incoming));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(Lines{"--bogus", "URL"}, Lines{"URL", "--depth"},
                      Lines{"--depth", "x", "URL"}, Lines{"--proxy", "proxyhost", "URL"},
                      Lines{"--min-size", "-3", "URL"}, Lines{}, Lines{"URL", "URL"},
                      Lines{"--yes=no", "URL"}, Lines{"--connections", "0", "URL"},
                      Lines{"--connections", "17", "URL"}, Lines{"--connections", "x", "URL"}));

} // namespace
