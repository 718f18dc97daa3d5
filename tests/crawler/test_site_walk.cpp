// The walk over a local site: what is fetched, in which order, under which rules, and what the
// log says about it; the start of a run and what stops it before it walks.
#include "engine_fixture.h"

#include "loopback_sockets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

using Kind = HostEvent::Kind;

// The whole road: a typed address without a scheme, pictures embedded three ways, a link, a
// parent step, a link beyond the depth, a linked picture, a frame, and the suffix rule.
TEST_F(EngineTest, CollectsExactlyThePicturesTheRulesSelect) {
    const std::string root = site.url("");
    site.page("/index.html", "<HTML><BODY>\n"
                             "<IMG SRC=\"pics/a.gif\">\n"
                             "<img alt=x src=\"/b.gif\">\n"
                             "<IMG SRC=\"" +
                                 root +
                                 "/c.gif\">\n"
                                 "<IMG SRC=\"d.png\"><IMG SRC=\"e.gif?size=2\">\n"
                                 "<A HREF=\"sub/page1.html\">one</A>\n"
                                 "<a href=\"MAILTO:someone@example.org\">mail</a>\n"
                                 "<FRAMESET><FRAME SRC=\"frame.html\"></FRAMESET>\n"
                                 "</BODY></HTML>");
    site.page("/sub/page1.html", "<IMG SRC=\"../e.gif\">\n"
                                 "<A HREF=\"deeper.html\">\n"
                                 "<A HREF=\"/index.html\">\n"
                                 "<A HREF=\"pics/linked.jpg\">\n");
    site.page("/frame.html", "<IMG SRC=\"pics/a.gif\">");
    for (const char* p : {"/pics/a.gif", "/b.gif", "/c.gif", "/e.gif", "/sub/pics/linked.jpg"})
        site.picture(p);

    runFrom(site.address("/index.html"));

    const Lines expected = {
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/pics/a.gif",
        "Success",
        "Fetching image " + root + "/b.gif",
        "Success",
        "Fetching image " + root + "/c.gif",
        "Success",
        "No more images found.",
        "Fetching link " + root + "/sub/page1.html",
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/e.gif",
        "Success",
        "No more images found.",
        "Fetching link " + root + "/sub/deeper.html",
        "Depth exceeded -- not fetched.",
        "Fetching link " + root + "/index.html",
        "Depth exceeded -- not fetched.",
        "Fetching link " + root + "/sub/pics/linked.jpg",
        "Success",
        "Fetching frame " + root + "/frame.html",
        "Looking for host..." + root,
        "Success",
        "Fetching image " + root + "/pics/a.gif",
        "Success",
        "No more images found.",
        "Run summary: 3 pages walked, 6 pictures saved, 0 pictures skipped, 0 failed, T s.",
    };
    EXPECT_EQ(join(logLines()), join(expected));
    EXPECT_EQ(incomingFiles(),
              (Lines{"a-1.gif", "a.gif", "b.gif", "c.gif", "e.gif", "linked.jpg"}));
    EXPECT_EQ(listed(), (Lines{"a.gif", "b.gif", "c.gif", "e.gif", "linked.jpg", "a-1.gif"}));
    EXPECT_EQ(status(), "Done.");
    // Nothing asked, nothing reported.
    EXPECT_TRUE(
        host.trace({Kind::AskYesNo, Kind::ShowError, Kind::AskLogin, Kind::ErrorReport}).empty());
    // The history gets the address as typed, once, before the run; the walk used it with
    // "http://".
    const Lines frame = host.trace({Kind::History, Kind::RunBegins, Kind::RunEnds});
    EXPECT_EQ(frame, (Lines{"history " + site.address("/index.html"), "run begins", "run ends"}));
    EXPECT_EQ(host.events().front().kind, Kind::History);
    EXPECT_EQ(host.events().back().kind, Kind::RunEnds);
    EXPECT_EQ(crawl.startUrl, site.url("/index.html"));
    EXPECT_FALSE(crawl.running());
}

struct DepthCase {
    const char* depth;
    const char* start;
    Lines files;
    Lines requested;
};

TEST_F(EngineTest, DepthLimit) {
    site.page("/p.html", "<IMG SRC=\"in.gif\"><A HREF=\"q.html\"><A HREF=\"linked.gif\">");
    site.page("/q.html", "<IMG SRC=\"deep.gif\"><A HREF=\"r.html\">");
    site.page("/r.html", "<IMG SRC=\"never.gif\">");
    for (const char* p : {"/in.gif", "/linked.gif", "/deep.gif", "/never.gif", "/start.gif"})
        site.picture(p);
    const DepthCase cases[] = {
        {"0", "/p.html", {}, {}},
        {"0", "/start.gif", {"start.gif"}, {"/start.gif"}},
        {"1", "/p.html", {"in.gif", "linked.gif"}, {"/p.html", "/in.gif", "/linked.gif"}},
        {"2",
         "/p.html",
         {"deep.gif", "in.gif", "linked.gif"},
         {"/p.html", "/in.gif", "/q.html", "/deep.gif", "/linked.gif"}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(std::string("depth ") + c.depth + " from " + c.start);
        emptyIncoming();
        const auto before = site.requested().size();
        host.recurseDepth = c.depth;
        runFrom(site.url(c.start));
        const auto all = site.requested();
        EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), c.requested);
        EXPECT_EQ(incomingFiles(), c.files);
    }
    // Depth 0 refuses the start page itself.
    EXPECT_TRUE(logHas("Depth exceeded -- not fetched."));
}

// The depth box is read as a whole number each time a page is decided on: blanks around it and
// a plus sign are fine; anything else ends the run there with the conversion error, and the
// run is over (a next one starts as usual).
TEST_F(EngineTest, DepthThatIsNotAWholeNumberEndsTheRun) {
    struct Case {
        const char* depth;
        const char* report; // empty: read as 1
    };
    const Case cases[] = {
        {" 1\t", ""},
        {"+1", ""},
        {"two", "'two' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"1.0", "'1.0' is not a valid integer value"},
        {"+-1", "'+-1' is not a valid integer value"},
        {"2147483648", "'2147483648' is not a valid integer value"},
    };
    site.page("/p.html", "<A HREF=\"q.html\">");
    site.page("/q.html", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("depth '") + c.depth + "'");
        site.clearRequests();
        host.clear();
        host.recurseDepth = c.depth;
        runFrom(site.url("/p.html"));
        if (*c.report == '\0') {
            EXPECT_EQ(site.requested(), (Lines{"/p.html"}));
            EXPECT_TRUE(reports().empty());
            EXPECT_TRUE(logHas("Depth exceeded -- not fetched."));
            continue;
        }
        EXPECT_TRUE(site.requests().empty());
        // Read for the start page, inside the run: the run ends, then the error is reported.
        EXPECT_EQ(host.trace({Kind::RunBegins, Kind::RunEnds, Kind::ErrorReport}),
                  (Lines{"run begins", "run ends", std::string("report ") + c.report}));
        EXPECT_TRUE(logLines().empty());
        EXPECT_FALSE(crawl.running());
    }
    host.recurseDepth = "1";
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html"}));
}

// "Don't Walk Offsite": exact host and port, but the scheme's letter case does not count.
TEST_F(EngineTest, OffsiteRule) {
    LocalSite other;
    const std::string port = std::to_string(site.port());
    site.page("/start.html", "<A HREF=\"http://localhost:" + port +
                                 "/viaName.html\">"
                                 "<A HREF=\"" +
                                 other.url("/otherPort.html") +
                                 "\">"
                                 "<A HREF=\"HTTP://127.0.0.1:" +
                                 port +
                                 "/capsScheme.html\">"
                                 "<A HREF=\"" +
                                 other.url("/pic.gif") +
                                 "\">"
                                 "<A HREF=\"same.html\">");
    for (const char* p : {"/viaName.html", "/capsScheme.html", "/same.html"})
        site.page(p, "x");
    other.page("/otherPort.html", "x");
    other.picture("/pic.gif");

    host.walkOffsite = true;
    runFrom(site.url("/start.html"));
    EXPECT_EQ(site.requested(), (Lines{"/start.html", "/capsScheme.html", "/same.html"}));
    // A picture is exempt from the rule.
    EXPECT_EQ(other.requested(), (Lines{"/pic.gif"}));
    // Refused links are still named in the log, and nothing more is said about them.
    const std::string refused = "Fetching link http://localhost:" + port + "/viaName.html";
    const int at = logIndex(refused);
    ASSERT_GE(at, 0) << join(logLines());
    EXPECT_EQ(logLines().at(static_cast<std::size_t>(at) + 1),
              "Fetching link " + other.url("/otherPort.html"));

    host.walkOffsite = false;
    runFrom(site.url("/start.html"));
    EXPECT_EQ(site.count("/viaName.html"), 1);
    EXPECT_EQ(other.count("/otherPort.html"), 1);
}

TEST_F(EngineTest, VisitedPagesAreFetchedOncePerRun) {
    site.page("/a.html", "<A HREF=\"b.html\"><A HREF=\"c.html\"><A HREF=\"b.html\">"
                         "<A HREF=\"pic.gif\"><A HREF=\"pic.gif\"><A HREF=\"B.html\">");
    site.page("/b.html", "<A HREF=\"c.html\">");
    site.page("/c.html", "<A HREF=\"a.html\">");
    site.page("/B.html", "x");
    site.picture("/pic.gif");
    host.recurseDepth = "5";
    runFrom(site.url("/a.html"));
    EXPECT_EQ(site.requested(), (Lines{"/a.html", "/b.html", "/c.html", "/pic.gif", "/B.html"}));
    EXPECT_EQ(crawl.visitedPages.Count(), 5u);
    // The next run starts afresh.
    runFrom(site.url("/a.html"));
    EXPECT_EQ(site.count("/b.html"), 2);
}

TEST_F(EngineTest, RedirectsAreFollowedAndLogged) {
    const std::string port = std::to_string(site.port());
    const std::string elsewhere = "http://localhost:" + port;
    site.set("/start.html", Reply::redirect("/real/index.html"));
    site.page("/real/index.html",
              "<IMG SRC=\"old.gif\"><A HREF=\"away.html\"><A HREF=\"here.html\">");
    site.set("/real/old.gif", Reply::redirect("/new.gif"));
    site.picture("/new.gif");
    site.set("/real/away.html", Reply::redirect(elsewhere + "/other/page.html", 301));
    site.page("/other/page.html", "<IMG SRC=\"there.gif\"><A HREF=\"more.html\">");
    site.picture("/other/there.gif");
    site.page("/real/here.html", "x");

    host.walkOffsite = true;
    host.recurseDepth = "3";
    runFrom(site.url("/start.html"));

    const std::string root = site.url("");
    for (const std::string& line : {
             "URL redirect was requested to " + root + "/real/index.html",
             "Got link " + root + "/start.html as " + root + "/real/index.html",
             "Fetching image " + root + "/real/old.gif",
             "URL redirect was requested to " + root + "/new.gif",
             "Received body of image as " + root + "/new.gif",
             "Got link " + root + "/real/away.html as " + elsewhere + "/other/page.html",
             "Fetching image " + elsewhere + "/other/there.gif",
             "Fetching link " + elsewhere + "/other/more.html",
         })
        EXPECT_TRUE(logHas(line)) << line << "\n" << join(logLines());
    // The picture keeps the name it was asked for under; the redirected page's own links are
    // off the start address's site.
    EXPECT_EQ(incomingFiles(), (Lines{"old.gif", "there.gif"}));
    EXPECT_EQ(site.count("/other/more.html"), 0);
    EXPECT_EQ(site.count("/real/here.html"), 1);
    const auto requests = site.requests();
    const auto there = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) {
        return r.path == "/other/there.gif";
    });
    ASSERT_NE(there, requests.end());
    EXPECT_EQ(there->header("Host"), "localhost:" + port);
}

// A 404 page is still scanned; a 404 picture leaves no file and is not listed.
TEST_F(EngineTest, NotFoundRepliesAreReportedAndScanned) {
    site.page("/start.html", "<A HREF=\"missing.html\"><IMG SRC=\"gone.gif\">");
    Reply missing = Reply::page("<IMG SRC=\"found.gif\">");
    missing.status = 404;
    site.set("/missing.html", missing);
    site.set("/gone.gif", Reply::notFound());
    site.picture("/found.gif");
    runFrom(site.url("/start.html"));

    EXPECT_TRUE(logHas("File not found:  " + site.url("/missing.html"))) << join(logLines());
    // An embedded picture's failure names the picture, not the page that shows it.
    EXPECT_TRUE(logHas("File not found:  " + site.url("/gone.gif"))) << join(logLines());
    EXPECT_FALSE(logHas("File not found:  " + site.url("/start.html"))) << join(logLines());
    EXPECT_EQ(incomingFiles(), (Lines{"found.gif"}));
    EXPECT_EQ(listed(), (Lines{"found.gif"}));
    EXPECT_TRUE(crawl.fetchedImages.Contains(site.url("/gone.gif")));
}

TEST_F(EngineTest, CookieIsRelayedOnlyToTheHostThatSetIt) {
    const std::string elsewhere = "http://localhost:" + std::to_string(site.port());
    site.set("/start.html", Reply::page("<IMG SRC=\"one.gif\"><IMG SRC=\"" + elsewhere +
                                        "/two.gif\"><A HREF=\"next.html\">")
                                .header("Set-Cookie", "session=abc123"));
    site.picture("/one.gif");
    site.picture("/two.gif");
    site.page("/next.html", "x");
    runFrom(site.url("/start.html"));

    EXPECT_EQ(crawl.savedCookie.find("session=abc123"), 0u);
    std::map<std::string, std::string> cookieOf;
    for (const RecordedRequest& r : site.requests())
        cookieOf[r.path] = r.header("Cookie");
    EXPECT_EQ(cookieOf.at("/start.html"), "");
    EXPECT_EQ(cookieOf.at("/one.gif"), "session=abc123");
    EXPECT_EQ(cookieOf.at("/next.html"), "session=abc123");
    EXPECT_EQ(cookieOf.at("/two.gif"), ""); // another host name
}

// A request that fails at the socket leaves no page behind: the scan after it has nothing.
TEST_F(EngineTest, FailedPageRequestScansNothing) {
    site.page("/start.html", "<IMG SRC=\"a.gif\"><A HREF=\"http://127.0.0.1:99999/x.html\">");
    site.picture("/a.gif");
    runFrom(site.url("/start.html"));

    const Lines lines = logLines();
    const auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("go() Socket Error:  ", 0) == 0;
    });
    ASSERT_NE(failure, lines.end()) << join(lines);
    ASSERT_NE(failure + 1, lines.end());
    EXPECT_EQ(*(failure + 1), "No more images found.");
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif"}));
    EXPECT_EQ(site.count("/a.gif"), 1);
}

TEST_F(EngineTest, EmptyAddressStartsNothing) {
    runFrom("");
    EXPECT_TRUE(host.events().empty()) << join(host.trace());
    EXPECT_FALSE(crawl.running());
}

TEST_F(EngineTest, MissingDirectoriesAreOfferedForCreation) {
    site.page("/p.html", "x");
    const std::string in = incoming() + "/new/deeper";
    const std::string xfer = incoming() + "/xfer2";
    host.incomingDir = in;
    host.xferDir = xfer;

    host.yesNoAnswers = {false};
    runFrom(site.url("/p.html"));
    EXPECT_EQ(host.trace(), (Lines{"yes/no Incoming directory doesn't exist -- create?"}));
    EXPECT_TRUE(site.requests().empty());

    host.clear();
    host.yesNoAnswers = {true, true};
    runFrom(site.url("/p.html"));
    EXPECT_EQ(host.texts(Kind::AskYesNo), (Lines{"Incoming directory doesn't exist -- create?",
                                                 "Xfer directory doesn't exist -- create?"}));
    // Both are asked before the run begins.
    EXPECT_EQ(host.events().at(2).kind, Kind::History);
    EXPECT_TRUE(std::filesystem::is_directory(in));
    EXPECT_TRUE(std::filesystem::is_directory(xfer));
    EXPECT_EQ(site.count("/p.html"), 1);

    // An empty directory name cannot be created: the error report, and no run.
    host.clear();
    host.incomingDir.clear();
    host.yesNoAnswers = {true};
    runFrom(site.url("/p.html"));
    EXPECT_EQ(host.trace(), (Lines{"yes/no Incoming directory doesn't exist -- create?",
                                   "report Unable to create directory"}));
    EXPECT_EQ(site.count("/p.html"), 1);
}

// The engine reads each option at the moment it decides: one changed during a run applies to
// the next decision of that run. The proxy is decided on at Go, for the whole run.
TEST_F(EngineTest, OptionsChangedDuringARunApplyToTheNextDecision) {
    struct Case {
        const char* name;
        std::string page;
        HostEvent trigger; // the change comes right after this event
        std::function<void(RecordingHost&)> change;
        Lines requested;
    };
    const std::string root = site.url("");
    const std::string elsewhere = site.url("/o.html", "localhost");
    const std::string otherDir = dirs.file("other");
    std::filesystem::create_directories(otherDir);
    ClosedPort noProxy;
    const Case cases[] = {
        {"depth lowered",
         "<A HREF=\"q.html\"><A HREF=\"r.html\">",
         {Kind::Log, "Fetching link " + root + "/r.html"},
         [](RecordingHost& h) { h.recurseDepth = "1"; },
         {"/p.html", "/q.html"}},
        {"offsite switched on",
         "<A HREF=\"q.html\"><A HREF=\"" + elsewhere + "\">",
         {Kind::Log, "Fetching link " + root + "/q.html"},
         [](RecordingHost& h) { h.walkOffsite = true; },
         {"/p.html", "/q.html"}},
        {"twice switched on",
         "<IMG SRC=\"x.gif\"><IMG SRC=\"x.gif\">",
         {Kind::PictureListed, "x.gif"},
         [](RecordingHost& h) { h.getTwice = true; },
         {"/p.html", "/x.gif"}},
        {"same name switched on",
         "<IMG SRC=\"a/x.gif\"><IMG SRC=\"b/x.gif\">",
         {Kind::PictureListed, "x.gif"},
         [](RecordingHost& h) { h.chkSameName = true; },
         {"/p.html", "/a/x.gif"}},
        {"size test switched on",
         "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\">",
         {Kind::PictureListed, "x.gif"},
         [](RecordingHost& h) {
             h.chkMinSize = true;
             h.minSize = "1";
         },
         {"/p.html", "/x.gif", "HEAD /y.gif"}},
        {"proxy switched on: not before the next run",
         "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\">",
         {Kind::PictureListed, "x.gif"},
         [&noProxy](RecordingHost& h) {
             h.isProxy = true;
             h.proxyHost = "127.0.0.1";
             h.proxyPort = std::to_string(noProxy.port());
         },
         {"/p.html", "/x.gif", "/y.gif"}},
        {"incoming folder changed",
         "<IMG SRC=\"x.gif\"><IMG SRC=\"y.gif\">",
         {Kind::PictureListed, "x.gif"},
         [otherDir](RecordingHost& h) { h.incomingDir = otherDir; },
         {"/p.html", "/x.gif", "/y.gif"}},
    };
    for (const char* p : {"/q.html", "/r.html", "/o.html"})
        site.page(p, "x");
    for (const char* p : {"/x.gif", "/y.gif", "/a/x.gif", "/b/x.gif"})
        site.picture(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clearWatchers();
        host.clear();
        host.incomingDir = incoming();
        host.recurseDepth = "2";
        host.walkOffsite = host.getTwice = host.chkSameName = host.chkMinSize = host.isProxy =
            false;
        host.minSize.clear();
        emptyIncoming();
        site.clearRequests();
        site.page("/p.html", c.page);
        bool changed = false;
        onFirst(c.trigger.kind, c.trigger.text, [&] {
            c.change(host);
            changed = true;
        });
        runFrom(site.url("/p.html"));
        EXPECT_TRUE(changed);
        EXPECT_EQ(site.requested(), c.requested);
        EXPECT_TRUE(reports().empty()) << join(reports());
    }
    // The folder was read for the second picture: it went to the new one.
    EXPECT_TRUE(std::filesystem::exists(otherDir + "/y.gif"));
    EXPECT_FALSE(std::filesystem::exists(incoming() + "/y.gif"));
}

// The depth is read for pages only, where they are decided on: changed to a text that is no
// whole number during a run, a linked picture is still fetched, and the next page ends the run
// with the conversion error.
TEST_F(EngineTest, DepthChangedToNoNumberDuringARunFailsWhereItIsRead) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"b.gif\"><A HREF=\"q.html\">"
                         "<A HREF=\"c.gif\">");
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif"})
        site.picture(p);
    site.page("/q.html", "x");
    onFirst(Kind::PictureListed, "a.gif", [this] { host.recurseDepth = "two"; });
    runFrom(site.url("/p.html"));
    EXPECT_EQ(site.requested(), (Lines{"/p.html", "/a.gif", "/b.gif"}));
    const Lines trace = host.trace({Kind::Log, Kind::RunEnds, Kind::ErrorReport});
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(Lines(trace.end() - 4, trace.end()),
              (Lines{"log Fetching link " + site.url("/q.html"),
                     "log Run summary: 1 page walked, 2 pictures saved, 0 pictures skipped, 0 "
                     "failed, T s.",
                     "run ends", "report 'two' is not a valid integer value"}));
    EXPECT_FALSE(crawl.running());

    // A picture as the start address is never measured against the depth.
    host.clear();
    runFrom(site.url("/c.gif"));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(listed(), (Lines{"c.gif"}));
}

// The run ends with one summary line: what it walked, saved, skipped and why, and what failed.
// A run that requested nothing (its depth refused at once) logs none.
TEST_F(EngineTest, RunEndsWithASummaryOfWhatItDid) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"a.gif\"><IMG SRC=\"taken.gif\">"
                         "<IMG SRC=\"gone.gif\"><A HREF=\"missing.html\"><A HREF=\"q.html\">");
    site.picture("/a.gif");
    site.picture("/taken.gif");
    site.set("/gone.gif", Reply::notFound());
    site.set("/missing.html", Reply::notFound());
    site.page("/q.html", "<IMG SRC=\"small.gif\">");
    site.picture("/small.gif");
    std::ofstream(incoming() + "/taken.gif") << "already here";
    host.getTwice = true;
    host.chkSameName = true;
    runFrom(site.url("/p.html"));
    const Lines lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Run summary: 3 pages walked, 2 pictures saved, 2 pictures skipped "
                            "(1 fetched before, 1 name already in the folder), 2 failed (1 page, "
                            "1 picture), T s.");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Run summary: ", 0) == 0; }),
              1);

    host.clear();
    emptyIncoming();
    host.chkSameName = false;
    host.getTwice = false; // small.gif was fetched by the run before
    host.chkMinSize = true;
    host.minSize = "1";
    runFrom(site.url("/q.html"));
    const Lines skipped = logLines();
    ASSERT_GE(skipped.size(), 2u);
    EXPECT_EQ(skipped[skipped.size() - 2],
              "Run summary: 1 page walked, 0 pictures saved, 1 picture skipped (1 too small), 0 "
              "failed, T s.");
    // Nothing saved: why, after the summary and on the status line.
    EXPECT_EQ(skipped.back(), "No pictures saved: 1 picture skipped (1 too small)");
    EXPECT_EQ(status(), skipped.back());

    host.clear();
    host.recurseDepth = "none";
    runFrom(site.url("/q.html"));
    for (const std::string& line : logLines())
        EXPECT_NE(line.rfind("Run summary: ", 0), 0u) << line;
}

// The fragment is no part of an address: one page however many places in it are linked, a
// picture however its address ends, and a page reached with a fragment is the base of its own
// pictures (not "page.html#x/").
TEST_F(EngineTest, FragmentsAreNoPartOfAnAddress) {
    site.page("/d/p.html", "<IMG SRC=\"pic.gif#x\"><IMG SRC=\"pic.gif#y\">"
                           "<A HREF=\"a.html#one\"><A HREF=\"a.html#two\"><A HREF=\"a.html\">"
                           "<A HREF=\"b.html#frag\">");
    site.page("/d/a.html", "<IMG SRC=\"inner.gif\">");
    site.page("/d/b.html", "<IMG SRC=\"sub.gif\">");
    for (const char* p : {"/d/pic.gif", "/d/inner.gif", "/d/sub.gif"})
        site.picture(p);
    host.getTwice = true;
    host.recurseDepth = "3";
    runFrom(site.url("/d/p.html"));
    EXPECT_EQ(site.requested(),
              (Lines{"/d/p.html", "/d/pic.gif", "/d/a.html", "/d/inner.gif", "/d/b.html",
                     "/d/sub.gif"}));
    EXPECT_EQ(listed(), (Lines{"pic.gif", "inner.gif", "sub.gif"}));

    // A redirect's Location with a fragment: the page's pictures go against its directory.
    site.set("/r.html", Reply::redirect(site.url("/d/b.html#top")));
    site.clearRequests();
    host.getTwice = false;
    runFrom(site.url("/r.html"));
    EXPECT_EQ(site.requested(), (Lines{"/r.html", "/d/b.html", "/d/sub.gif"}));
}

// "./" and "../" resolve as RFC 3986 has them: a page linked as "./x.html" and "x.html" is
// walked once, its picture saved once, and "../" from a "./sub/" page lands one level up.
TEST_F(EngineTest, DotSegmentsAreResolved) {
    site.page("/d/p.html", "<A HREF=\"./x.html\"><A HREF=\"x.html\"><A HREF=\"./sub/s.html\">");
    site.page("/d/x.html", "<IMG SRC=\"./pic.gif\"><IMG SRC=\"pic.gif\">");
    site.page("/d/sub/s.html", "<IMG SRC=\"../../up.gif\">");
    for (const char* p : {"/d/pic.gif", "/up.gif"})
        site.picture(p);
    host.getTwice = true;
    host.recurseDepth = "3";
    runFrom(site.url("/d/p.html"));
    EXPECT_EQ(site.requested(),
              (Lines{"/d/p.html", "/d/x.html", "/d/pic.gif", "/d/sub/s.html", "/up.gif"}));
    EXPECT_EQ(incomingFiles(), (Lines{"pic.gif", "up.gif"}));
}
