// The built gleanery-crawl run as a user runs it, against a scripted site on 127.0.0.1: a small
// site collected, runs that must not start, Ctrl+C and SIGTERM in the middle of a picture, a
// login answered on standard input, the settings hive, --help and bad command lines.
#include "cli_test_support.h"
#include "crawl_process.h"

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

    EXPECT_EQ(status, 0) << program.err();
    EXPECT_EQ(program.err(), "");
    const Lines log = program.logLines();
    const auto stop = std::find(log.begin(), log.end(), "Aborted by user.");
    ASSERT_NE(stop, log.end()) << program.out();
    const std::string root = site.url("");
    EXPECT_EQ(Lines(stop, log.end()),
              (Lines{"Aborted by user.", "Abort Error in retrieveImage()",
                     "Fetching image " + root + "/next.gif", "No more images found.",
                     "Fetching link " + root + "/more.html",
                     "Run summary: 1 page walked, 0 pictures saved, 0 pictures skipped, 0 failed, "
                     "T s."}));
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
    EXPECT_EQ(program.finish(), 0) << program.err();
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

    EXPECT_EQ(run.status, 0) << run.err;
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

// A hive that is missing: the window's first-start settings (incoming $TMPDIR, transfer the
// desktop, depth 2), a word on standard error, and still no hive.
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
    EXPECT_EQ(fileNames(home + "/tmp"), Lines{"a.gif"});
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
          "Exit status"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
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
