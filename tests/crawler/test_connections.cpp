// The walk over secure sites, through a real proxy, and against ports and names that fail:
// what ends the run, what only gives up one page.
#include "engine_fixture.h"

#include <algorithm>

#include "loopback_sockets.h"
#include "nmhttp.h"
#include "test_certificate.h"
#include "tinyproxy_process.h"
#include "url_helpers.h"

using Kind = HostEvent::Kind;

namespace {
// A host name the resolver turns down by itself (a label over 63 characters), so no lookup
// ever leaves the machine.
std::string unresolvableHost() {
    return std::string(64, 'a') + ".test";
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The first log line that begins with `prefix`, empty when none does.
std::string lineStarting(const Lines& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (startsWith(l, prefix))
            return l;
    return {};
}
} // namespace

TEST_F(EngineTest, SecureSiteWithTrustedCertificate) {
    TestCertificate certificate;
    LocalSite secure(certificate);
    crawl.NMHTTP1.CAInfo = certificate.certPath();
    secure.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"" + secure.url("/b.gif") +
                               "\"><A HREF=\"/sub/q.html\">");
    secure.page("/sub/q.html", "<IMG SRC=\"c.gif\">");
    for (const char* p : {"/a.gif", "/b.gif", "/sub/c.gif"})
        secure.picture(p);
    // A plain site linking to the secure one: the https link is an address of its own.
    site.page("/start.html", "<A HREF=\"" + secure.url("/p.html") + "\">");
    host.recurseDepth = "3";

    runFrom(site.url("/start.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(secure.requested(),
              (Lines{"/p.html", "/a.gif", "/b.gif", "/sub/q.html", "/sub/c.gif"}));
    EXPECT_TRUE(logHas("Looking for host..." + secure.url("")));

    // Typed with its scheme, in capitals, the secure address is the start address itself.
    runFrom("HTTPS://127.0.0.1:" + std::to_string(secure.port()) + "/sub/q.html");
    EXPECT_EQ(crawl.startUrl, "HTTPS://127.0.0.1:" + std::to_string(secure.port()) + "/sub/q.html");
    EXPECT_EQ(secure.count("/sub/q.html"), 2);
    EXPECT_TRUE(reports().empty());
}

TEST_F(EngineTest, SecureSiteWithUntrustedCertificateFailsAtTheSocket) {
    TestCertificate certificate;
    LocalSite secure(certificate);
    secure.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.page("/start.html", "<A HREF=\"" + secure.url("/p.html") + "\"><A HREF=\"after.html\">");
    site.page("/after.html", "x");

    runFrom(site.url("/start.html"));
    const std::string failure = lineStarting(logLines(), "go() Socket Error:  ");
    ASSERT_FALSE(failure.empty());
    // libcurl's own reason.
    EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
    EXPECT_TRUE(incomingFiles().empty());
    EXPECT_EQ(secure.count("/a.gif"), 0);
}

// Through a real tinyproxy; unchecking "Use Proxy:" goes direct again at the next run.
TEST_F(EngineTest, ProxyIsUsedOnlyWhileChecked) {
    TinyproxyProcess proxy;
    site.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.picture("/a.gif");
    host.isProxy = true;
    host.proxyHost = "127.0.0.1";
    host.proxyPort = std::to_string(proxy.port());

    runFrom(site.url("/p.html"));
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif"}));
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest& r : requests)
        EXPECT_TRUE(r.hasHeader("Via")) << r.path << " did not come through the proxy";
    EXPECT_NE(proxy.log().find("/p.html"), std::string::npos);

    site.clearRequests();
    host.isProxy = false;
    runFrom(site.url("/p.html"));
    requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest& r : requests)
        EXPECT_FALSE(r.hasHeader("Via")) << r.path << " still went through the proxy";
}

TEST_F(EngineTest, ProxyPortThatIsNotAWholeNumberPreventsTheRun) {
    site.page("/p.html", "x");
    host.isProxy = true;
    host.proxyHost = "127.0.0.1";
    host.proxyPort = "80a";
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(site.requests().empty());
    // Read before the run begins: no run, only the report.
    EXPECT_EQ(host.trace(), (Lines{"report '80a' is not a valid integer value"}));
}

// A refused connection ends the run through the connection-failed event.
TEST_F(EngineTest, ConnectionRefusedEndsTheRun) {
    ClosedPort closed;
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x.html";
    site.page("/p.html", "<A HREF=\"" + dead + "\"><A HREF=\"after.html\">");
    site.page("/after.html", "x");
    runFrom(site.url("/p.html"));

    const Lines lines = logLines();
    const int failed = logIndex("Connection Failed.");
    ASSERT_GE(failed, 0);
    ASSERT_GT(lines.size(), static_cast<std::size_t>(failed + 1));
    EXPECT_TRUE(startsWith(lines[failed + 1], "go() Socket Error:  ")) << lines[failed + 1];
    EXPECT_TRUE(crawl.stopWalk);
    EXPECT_EQ(site.count("/after.html"), 0);
    EXPECT_FALSE(logHas("Fetching link " + site.url("/after.html")))
        << "the walk unwinds without logging what it passes";
    // The status line keeps the socket error's text: no "Done." after a failed connection.
    EXPECT_EQ("go() Socket Error:  " + status(), lines[failed + 1]);
}

// A picture's socket failure costs that picture: it is logged and the walk goes on.
TEST_F(EngineTest, PictureSocketFailureCostsOnlyThatPicture) {
    ClosedPort closed;
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x.gif";
    site.page("/p.html", "<IMG SRC=\"" + dead + "\"><IMG SRC=\"b.gif\"><A HREF=\"next.html\">");
    site.picture("/b.gif");
    site.page("/next.html", "x");
    runFrom(site.url("/p.html"));
    // Logged with the picture's address; no box, and the walk goes on.
    EXPECT_TRUE(reports().empty());
    const Lines lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&dead](const std::string& l) {
        return l.rfind("Picture not fetched: " + dead + " -- ", 0) == 0;
    })) << join(lines);
    EXPECT_FALSE(crawl.fetchedImages.Contains(dead));
    EXPECT_EQ(site.count("/b.gif"), 1);
    EXPECT_EQ(site.count("/next.html"), 1);
    EXPECT_EQ(incomingFiles(), Lines{"b.gif"});
    EXPECT_FALSE(crawl.hostInvalid);
    EXPECT_FALSE(crawl.running());
}

// A picture whose connection fails is logged, the text telling a refusal from a time-out, and
// the run goes on. Pictures keep the client's time limit, so the one the test sets applies.
TEST_F(EngineTest, PictureConnectionFailureTexts) {
    struct Case {
        const char* name;
        bool timesOut;
        const char* text;
    };
    const Case cases[] = {
        {"refused", false, "Connection Failed."},
        {"never accepted", true, "Connection Timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedPort closed;
        NeverAcceptingListener silent;
        const int port = c.timesOut ? silent.port() : closed.port();
        host.clear();
        crawl.NMHTTP1.TimeOut = 300;
        runFrom("127.0.0.1:" + std::to_string(port) + "/x.gif");
        const Lines lines = logLines();
        ASSERT_EQ(lines.size(), 4u) << join(lines);
        EXPECT_EQ(lines[0], c.text);
        EXPECT_EQ(lines[1].rfind("Picture not fetched: http://127.0.0.1:" + std::to_string(port) +
                                     "/x.gif -- ",
                                 0),
                  0u);
        EXPECT_EQ(lines[2], "Run summary: 0 pages walked, 0 pictures saved, 0 pictures skipped, "
                            "1 failed (1 picture), T s.");
        EXPECT_EQ(lines[3], "No pictures saved: 1 picture failed");
        EXPECT_EQ(status(), lines[3]) << "the status line says why too";
        EXPECT_FALSE(crawl.stopWalk);
        EXPECT_TRUE(reports().empty());
    }
}

// Stop while the page's host name is being looked up fails that page with the lookup's own
// texts, and ends the run: the next link is not walked.
TEST_F(EngineTest, StopDuringTheLookupEndsTheRun) {
    const std::string named = site.url("/named.html", "localhost");
    site.page("/p.html", "<A HREF=\"" + named + "\"><A HREF=\"after.html\">");
    site.page("/named.html", "x");
    site.page("/after.html", "x");
    // Queued as the walk announces the lookup, so it arrives before any address does.
    onFirst(Kind::Status, "Looking for host..." + site.url("", "localhost"),
            [this] { later([this] { crawl.btnStopClick(); }); });
    runFrom(site.url("/p.html"));

    const int stop = logIndex("Aborted by user.");
    ASSERT_GE(stop, 0);
    const Lines lines = logLines();
    ASSERT_GT(lines.size(), static_cast<std::size_t>(stop + 2));
    EXPECT_EQ(lines[stop + 1], "go() Socket Error:  Host lookup cancelled");
    EXPECT_EQ(lines[stop + 2], "Run summary: 2 pages walked, 0 pictures saved, 0 pictures skipped, "
                               "1 failed (1 page), stopped by the user, T s.");
    EXPECT_TRUE(crawl.stopWalk);
    EXPECT_EQ(site.count("/named.html"), 0);
    EXPECT_EQ(site.count("/after.html"), 0);
}

// Stop while the connection is being made ends the run through the connection-failed event.
TEST_F(EngineTest, StopDuringConnect) {
    NeverAcceptingListener listener;
    const std::string stuck = "http://127.0.0.1:" + std::to_string(listener.port()) + "/never.html";
    site.page("/p.html", "<A HREF=\"" + stuck + "\"><A HREF=\"after.html\">");
    site.page("/after.html", "x");
    // Stop once the request has had a moment to get past the (numeric) lookup and into the
    // connection, which never completes.
    onFirst(Kind::Status, "Looking for host..." + siteOf(stuck),
            [this] { later([this] { crawl.btnStopClick(); }, 200); });
    runFrom(site.url("/p.html"));

    EXPECT_TRUE(logHas("Aborted by user."));
    EXPECT_TRUE(logHas("Connection Failed."));
    EXPECT_FALSE(lineStarting(logLines(), "go() Socket Error:  ").empty());
    EXPECT_TRUE(crawl.stopWalk);
    EXPECT_EQ(site.count("/after.html"), 0);
}

// An invalid host gives up that page only; its mark goes with the failed request, so the next
// page is fetched and scanned as usual.
TEST_F(EngineTest, InvalidHostGivesUpOnlyThatPage) {
    const std::string nowhere = "http://" + unresolvableHost() + "/x.html";
    site.page("/p.html", "<IMG SRC=\"a.gif\"><A HREF=\"" + nowhere + "\"><A HREF=\"next.html\">");
    site.page("/next.html", "<IMG SRC=\"b.gif\">");
    site.picture("/a.gif");
    site.picture("/b.gif");
    runFrom(site.url("/p.html"));

    const Lines lines = logLines();
    const int invalid = logIndex("Host Invalid");
    ASSERT_GE(invalid, 0) << "the name was not turned down as invalid";
    ASSERT_GT(lines.size(), static_cast<std::size_t>(invalid + 2));
    EXPECT_TRUE(startsWith(lines[invalid + 1], "go() Socket Error:  "));
    // Nothing left over from the start page is scanned again.
    EXPECT_EQ(lines[invalid + 2], "No more images found.");
    EXPECT_FALSE(crawl.stopWalk);
    EXPECT_FALSE(crawl.hostInvalid);
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "b.gif"}));
    EXPECT_EQ(site.count("/a.gif"), 1);
}
