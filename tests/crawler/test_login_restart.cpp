// The login hand-off: a 401 asks for a login; OK restarts the run from the address box, nested
// in the request that asked; Cancel ends it there; closing the dialog leaves the earlier answer
// standing. Once the nested run is over, the interrupted request has its own state back.
#include "engine_fixture.h"

#include <algorithm>
#include <filesystem>

using Kind = HostEvent::Kind;

namespace {
const char* const userSecret = "Basic dXNlcjpzZWNyZXQ="; // user:secret

// A picture of `size` bytes; with `announce` false it is sent without a Content-Length.
Reply sized(std::size_t size, bool announce = true) {
    std::string bytes = gifBytes();
    bytes.resize(std::max(size, bytes.size()), '\0');
    Reply reply = Reply::picture(bytes, "image/gif");
    if (!announce)
        reply.length = Reply::Length::Chunked;
    return reply;
}

// The log lines after the last event of `kind` (the nested run's end, say).
Lines logAfterLast(const RecordingHost& host, Kind kind) {
    const auto& events = host.events();
    const auto last = std::find_if(events.rbegin(), events.rend(),
                                   [kind](const HostEvent& e) { return e.kind == kind; });
    Lines out;
    for (auto it = last.base(); it != events.end(); ++it)
        if (it->kind == Kind::Log)
            out.push_back(it->text);
    return out;
}

// "<host> login" or "<host> none" for each request, in order.
Lines loginsSent(const LocalSite& site) {
    Lines logins;
    for (const RecordedRequest& r : site.requests())
        logins.push_back(r.header("Host").substr(0, r.header("Host").find(':')) + " " +
                         (r.hasHeader("Authorization") ? "login" : "none"));
    return logins;
}
} // namespace

// OK restarts the run, which sends the login; the interrupted walk then scans the 401 reply it
// had received.
TEST_F(EngineTest, LoginRestartsTheRun) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 if (req.header("Authorization") != userSecret) {
                     Reply denied = Reply::needsLogin("pictures");
                     denied.body = "<IMG SRC=\"denied.gif\">";
                     return denied;
                 }
                 return Reply::page("<IMG SRC=\"a.gif\">");
             }));
    site.picture("/a.gif");
    site.picture("/denied.gif");
    host.loginAnswers = {RecordingHost::given("user", "secret")};
    const std::string typed = site.url("/secret.html");
    runFrom(typed);

    EXPECT_EQ(host.trace({Kind::AskLogin, Kind::Restart, Kind::History, Kind::RunBegins,
                          Kind::RunEnds, Kind::ErrorReport}),
              (Lines{"history " + typed, "run begins", "login?", "restart", "history " + typed,
                     "run begins", "run ends", "run ends"}));
    const auto& events = host.events();
    const auto ask = std::find_if(events.begin(), events.end(),
                                  [](const HostEvent& e) { return e.kind == Kind::AskLogin; });
    ASSERT_NE(ask, events.begin());
    EXPECT_EQ(describe(*(ask - 1)), "status Need to provide Login and Password...");
    EXPECT_TRUE(crawl.loginGiven);
    EXPECT_FALSE(crawl.loginRestart);
    EXPECT_FALSE(crawl.running());
    // The restarted run fetched the page with the login and its picture, once; the interrupted
    // walk then scanned the 401 reply it had received.
    EXPECT_EQ(site.count("/secret.html"), 2);
    EXPECT_EQ(site.count("/a.gif"), 1);
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "denied.gif"}));
    const Lines tail = logAfterLast(host, Kind::RunBegins);
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[tail.size() - 2], "No more images found.");
    // One summary, for the run the user started, the restart's requests included; the 401
    // that the login answered is no failure.
    EXPECT_EQ(tail.back(), "Run summary: 2 pages walked, 2 pictures saved, 0 pictures skipped, "
                           "0 failed, T s.");
    EXPECT_EQ(listed(), (Lines{"a.gif", "denied.gif"}));
    for (const HostEvent& e : events)
        EXPECT_EQ(e.text.find("secret"), e.text.find("secret.html"))
            << describe(e); // no password told
}

// The same login given to a second site that asks for it goes there too: one question per site.
TEST_F(EngineTest, SameLoginGivenToASecondSite) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 return req.header("Authorization") == userSecret ? Reply::page("welcome")
                                                                  : Reply::needsLogin();
             }));
    host.loginAnswers = {RecordingHost::given("user", "secret"),
                         RecordingHost::given("user", "secret")};
    runFrom(site.url("/secret.html"));
    runFrom(site.url("/secret.html", "localhost"));

    EXPECT_EQ(host.texts(Kind::AskLogin).size(), 2u);
    EXPECT_EQ(loginsSent(site),
              (Lines{"127.0.0.1 none", "127.0.0.1 login", "localhost none", "localhost login"}));
}

TEST_F(EngineTest, LoginCancelledEndsThere) {
    site.set("/secret.html", Reply::needsLogin());
    host.loginAnswers = {RecordingHost::refused()};
    runFrom(site.url("/secret.html"));
    EXPECT_FALSE(crawl.loginGiven);
    EXPECT_EQ(site.count("/secret.html"), 1);
    EXPECT_TRUE(host.texts(Kind::Restart).empty());
}

// Closed without OK or Cancel, the question changes nothing: with no login ever given there is
// no restart; after an OK elsewhere, the run restarts, without sending that other site's
// login, until Cancel.
TEST_F(EngineTest, DismissedLoginLeavesTheEarlierAnswerStanding) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 return req.header("Authorization") == userSecret ? Reply::page("welcome")
                                                                  : Reply::needsLogin();
             }));
    host.loginAnswers = {RecordingHost::dismissed()};
    runFrom(site.url("/secret.html"));
    EXPECT_FALSE(crawl.loginGiven);
    EXPECT_TRUE(host.texts(Kind::Restart).empty());

    host.loginAnswers = {RecordingHost::given("user", "secret")};
    runFrom(site.url("/secret.html"));
    EXPECT_TRUE(crawl.loginGiven);

    site.clearRequests();
    host.clear();
    host.loginAnswers = {RecordingHost::dismissed(), RecordingHost::refused()};
    runFrom(site.url("/secret.html", "localhost"));
    EXPECT_EQ(host.trace({Kind::AskLogin, Kind::Restart}), (Lines{"login?", "restart", "login?"}));
    EXPECT_EQ(loginsSent(site), (Lines{"localhost none", "localhost none"}));
    EXPECT_FALSE(crawl.loginGiven);
}

// After the nested run the interrupted page request has its own reply and address back: the
// walk scans the 401 page it received, not the nested run's last page, and what fails there is
// told under the interrupted page's address.
TEST_F(EngineTest, InterruptedPageGetsItsOwnReplyAndAddressBack) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 if (req.header("Authorization") == userSecret)
                     return Reply::page("<A HREF=\"other.html\">");
                 Reply denied = Reply::needsLogin();
                 denied.body = "<IMG SRC=\"gone.gif\">";
                 return denied;
             }));
    site.page("/other.html", "<IMG SRC=\"inside.gif\">");
    site.picture("/inside.gif");
    site.set("/gone.gif", Reply::notFound());
    host.loginAnswers = {RecordingHost::given("user", "secret")};
    runFrom(site.url("/secret.html"));

    // What the outer walk logs once the nested run is over.
    const auto& events = host.events();
    const auto nestedEnd = std::find_if(events.begin(), events.end(),
                                        [](const HostEvent& e) { return e.kind == Kind::RunEnds; });
    ASSERT_NE(nestedEnd, events.end());
    Lines outer;
    for (auto it = nestedEnd + 1; it != events.end(); ++it)
        if (it->kind == Kind::Log)
            outer.push_back(it->text);
    EXPECT_EQ(outer,
              (Lines{"Fetching image " + site.url("/gone.gif"),
                     "File not found:  " + site.url("/gone.gif"), "No more images found.",
                     "Run summary: 3 pages walked, 1 picture saved, 0 pictures skipped, 1 failed "
                     "(1 picture), T s."}));
    EXPECT_EQ(site.requested(),
              (Lines{"/secret.html", "/secret.html", "/other.html", "/inside.gif", "/gone.gif"}));
    EXPECT_EQ(listed(), (Lines{"inside.gif"}));
}

// An error that ends the nested run is reported as a Go's would be; the interrupted walk goes
// on with the reply it had.
TEST_F(EngineTest, NestedRunErrorIsReportedAndTheInterruptedWalkGoesOn) {
    site.set("/secret.html", Route([](const RecordedRequest& req) {
                 if (req.header("Authorization") == userSecret)
                     return Reply::page("never scanned");
                 Reply denied = Reply::needsLogin();
                 denied.body = "<IMG SRC=\"denied.gif\">";
                 return denied;
             }));
    site.picture("/denied.gif");
    host.loginAnswers = {RecordingHost::given("user", "secret")};
    // Changed while the login is asked: the restarted run reads it for its start page.
    onFirst([](const HostEvent& e) { return e.kind == Kind::AskLogin; },
            [this] { host.recurseDepth = "x"; });
    runFrom(site.url("/secret.html"));

    EXPECT_EQ(host.trace({Kind::AskLogin, Kind::Restart, Kind::RunBegins, Kind::RunEnds,
                          Kind::ErrorReport, Kind::PictureListed}),
              (Lines{"run begins", "login?", "restart", "run begins", "run ends",
                     "report 'x' is not a valid integer value", "listed denied.gif", "run ends"}));
    EXPECT_EQ(site.requested(), (Lines{"/secret.html", "/denied.gif"}));
    EXPECT_FALSE(crawl.loginRestart);
    EXPECT_FALSE(crawl.running());
}

// A header request answered 401 restarts the run from inside the size test. The restarted run's
// own requests are no header requests: its page says "Success". When it is over, the
// interrupted test goes on with what the restarted run left (the announced length), but with
// its own picture and header-only mark: it keeps no file, or downloads into its own and lists
// it under the next free name.
TEST_F(EngineTest, LoginRestartFromInsideTheSizeTest) {
    struct Case {
        const char* host; // each case on a host of its own, so each asks for the login
        bool keptAnnounced;
        Lines outerTail; // what the interrupted size test logs once the restarted run is over
        Lines gallery;
        Lines files;
        const char* summary;
    };
    const Case cases[] = {
        {"127.0.0.1",
         false,
         {"Number of bytes in '@/locked.gif' is 0", "Skipping... too small..."},
         {"locked.gif", "kept.gif"},
         {"kept.gif", "locked.gif"},
         "Run summary: 2 pages walked, 2 pictures saved, 2 pictures skipped (1 fetched before, 1 "
         "too small), 0 failed, T s."},
        {"localhost",
         true,
         {"Number of bytes in '@/locked.gif' is 3000", "Success"},
         {"locked.gif", "kept.gif", "locked-1.gif"},
         {"kept.gif", "locked-1.gif", "locked.gif"},
         "Run summary: 2 pages walked, 3 pictures saved, 1 picture skipped (1 fetched before), 0 "
         "failed, T s."},
    };
    site.page("/p.html", "<IMG SRC=\"locked.gif\"><IMG SRC=\"kept.gif\">");
    site.set("/locked.gif", Route([](const RecordedRequest& req) {
                 return req.hasHeader("Authorization") ? sized(3000) : Reply::needsLogin();
             }));
    bool keptAnnounced = false;
    // Announced to the header request; to the body request only when the case says so.
    site.set("/kept.gif", Route([&keptAnnounced](const RecordedRequest& req) {
                 return sized(3000, keptAnnounced || req.method == "HEAD");
             }));
    host.chkMinSize = true;
    host.minSize = "1";
    host.getTwice = true;
    // The header-only mark as the request that asked for the login has it back.
    std::vector<bool> headerOnlyAfterLogin;
    crawl.NMHTTP1.OnAuthenticationNeeded = [this, &headerOnlyAfterLogin,
                                            previous = crawl.NMHTTP1.OnAuthenticationNeeded] {
        previous();
        headerOnlyAfterLogin.push_back(crawl.headerOnly);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        keptAnnounced = c.keptAnnounced;
        host.clear();
        headerOnlyAfterLogin.clear();
        emptyIncoming();
        host.loginAnswers = {RecordingHost::given("user", "secret")};
        runFrom(site.url("/p.html", c.host));

        const std::string root = site.url("", c.host);
        const auto at = [&root](const std::string& line) {
            const std::size_t mark = line.find('@');
            return mark == std::string::npos ? line
                                             : line.substr(0, mark) + root + line.substr(mark + 1);
        };
        Lines expected = {"Looking for host..." + root,
                          "Success",
                          "Fetching image " + root + "/locked.gif",
                          "Number of bytes in '" + root + "/locked.gif' is 3000",
                          "Success",
                          "Fetching image " + root + "/kept.gif",
                          "Number of bytes in '" + root + "/kept.gif' is 3000",
                          "Success",
                          "No more images found."};
        for (const std::string& line : c.outerTail)
            expected.push_back(at(line));
        expected.push_back("Fetching image " + root + "/kept.gif");
        expected.push_back("No more images found.");
        expected.push_back(c.summary);
        const Lines lines = logLines();
        const auto restart =
            std::find(lines.begin() + 1, lines.end(), "Looking for host..." + root);
        ASSERT_NE(restart, lines.end());
        EXPECT_EQ(Lines(restart, lines.end()), expected);
        EXPECT_EQ(listed(), c.gallery);
        EXPECT_EQ(incomingFiles(), c.files);
        EXPECT_EQ(host.texts(Kind::AskLogin).size(), 1u);
        EXPECT_EQ(headerOnlyAfterLogin, std::vector<bool>{true});
        EXPECT_FALSE(crawl.headerOnly);
        // The interrupted download receives into its own file.
        if (c.keptAnnounced) {
            const auto& events = host.events();
            const auto nestedEnd =
                std::find_if(events.begin(), events.end(),
                             [](const HostEvent& e) { return e.kind == Kind::RunEnds; });
            const auto receiving = std::find_if(nestedEnd, events.end(), [](const HostEvent& e) {
                return e.kind == Kind::Status && e.text.rfind("Receiving ", 0) == 0;
            });
            ASSERT_NE(receiving, events.end());
            EXPECT_EQ(receiving->text, "Receiving " + incoming() + "/locked.gif");
        }
    }
}

// A request that was redirected to the page asking for the login keeps its redirect through the
// nested run: the walk goes on from where the redirect led (its log line, the 401 page's base),
// and the nested run's requests are not taken for redirected ones.
TEST_F(EngineTest, InterruptedRedirectedRequestKeepsItsRedirect) {
    site.page("/p.html", "<A HREF=\"old.html\">");
    site.set("/old.html", Reply::redirect("/locked/secret.html"));
    site.set("/locked/secret.html", Route([](const RecordedRequest& req) {
                 if (req.header("Authorization") == userSecret)
                     return Reply::page("welcome");
                 Reply denied = Reply::needsLogin();
                 denied.body = "<IMG SRC=\"denied.gif\">";
                 return denied;
             }));
    site.picture("/locked/denied.gif");
    host.loginAnswers = {RecordingHost::given("user", "secret")};
    runFrom(site.url("/p.html"));

    const std::string root = site.url("");
    const Lines lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Got link " + root + "/old.html as " + root + "/locked/secret.html"),
              2)
        << join(lines);
    EXPECT_FALSE(logHas("Got link " + root + "/p.html as " + root + "/p.html")) << join(lines);
    EXPECT_TRUE(logHas("Fetching image " + root + "/locked/denied.gif")) << join(lines);
    EXPECT_EQ(listed(), (Lines{"denied.gif"}));
}

// After Cancel, a host is not asked again in the run: its later 401s are logged only. Another
// host is still asked, and the next run asks afresh. The host named is the one whose reply asked.
TEST_F(EngineTest, ACancelledHostIsNotAskedAgainInTheRun) {
    const std::string other = site.url("", "localhost");
    site.page("/p.html", "<IMG SRC=\"" + other + "/a.gif\"><IMG SRC=\"" + other +
                             "/b.gif\"><IMG SRC=\"" + other + "/c.gif\"><IMG SRC=\"own.gif\">");
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif", "/own.gif"})
        site.set(p, Reply::needsLogin());
    host.loginAnswers = {RecordingHost::refused(), RecordingHost::refused()};
    runFrom(site.url("/p.html"));
    const std::string port = std::to_string(site.port());
    EXPECT_EQ(host.texts(Kind::AskLogin), (Lines{"localhost:" + port, "127.0.0.1:" + port}));
    const std::string skipped =
        "Login for localhost:" + port + " refused in this run -- not asked again.";
    const Lines lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), 2);
    EXPECT_EQ(site.count("/b.gif"), 1) << "each picture is still requested once";

    host.clear();
    host.loginAnswers = {RecordingHost::refused(), RecordingHost::refused()};
    runFrom(site.url("/p.html"));
    EXPECT_EQ(host.texts(Kind::AskLogin).size(), 2u) << "a new run asks again";
}
