// Redirects followed by the client: events per hop, the address read back, the hop limit,
// schemes refused, and where the cookie and the login may go.
#include "event_recorder.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {
using Events = std::vector<std::string>;

class Redirects : public ::testing::Test {
protected:
    ScriptedServer server;
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
    }
};

// Into a file, each hop's body replaces the one before: what is left is the last reply
// alone, also when it is shorter than the bodies of the hops before it, and also when the
// file held something before the request.
TEST_F(Redirects, FileHoldsOnlyTheLastHopsBody) {
    TempDir dir;
    server.set("/a.gif", Reply::redirect("/b.gif", 302));
    server.set("/b.gif", Reply::redirect("/c.gif", 301));
    server.set("/c.gif", Reply::picture("GIF", "image/gif"));
    // This hop sends no body bytes at all, so emptying the file must not depend on data arriving.
    Reply bodiless = Reply::redirect("/c.gif", 302);
    bodiless.body.clear();
    server.set("/empty.gif", bodiless);
    client.InputFileMode = true;
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* start : {"/a.gif", "/empty.gif"}) {
        SCOPED_TRACE(start);
        client.Body = dir.file("pic.gif");
        // The old content is far longer than the three bytes of the final body, so writing over it
        // without truncating would leave a tail of 'o'. The temporary stream closes at the end of
        // the statement, which puts the bytes on disk before the request starts.
        std::ofstream(client.Body) << std::string(5000, 'o');
        client.Get(server.url(start));
        EXPECT_EQ(slurp(client.Body), "GIF");
    }
}

TEST_F(Redirects, EachHopFiresRedirectAndTheFinalAddressIsReadBack) {
    server.set("/old", Reply::redirect("/middle", 301));
    server.set("/middle", Reply::redirect(server.url("/new/page.html", "localhost"), 302));
    server.set("/new/page.html", Reply::page("arrived"));
    client.Get(server.url("/old"));
    EXPECT_EQ(client.Body, "arrived");
    EXPECT_EQ(client.requestAddress(), server.url("/new/page.html", "localhost"));
    // The first Location was relative, yet the event gets the full address, already resolved
    // against the hop.
    EXPECT_EQ(rec.redirects,
              (Events{server.url("/middle"), server.url("/new/page.html", "localhost")}));
    // Four events for each of the two redirecting hops, then six for the page. HostResolved comes
    // only before the third hop, the one that is reached by name.
    EXPECT_EQ(rec.events,
              (Events{"Connect", "PacketRecvd", "Redirect", "Disconnect", "Connect", "PacketRecvd",
                      "Redirect", "Disconnect", "HostResolved", "Connect", "PacketRecvd", "Success",
                      "Status Transaction Completed 200", "Disconnect"}));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].header("Host"), "localhost:" + std::to_string(server.port()));
}

// The last segment of /a/b/start is dropped, ".." then climbs from /a/b/ to /a/, and the query is
// kept: /a/c/next?x=1.
TEST_F(Redirects, RelativeLocationsResolveAgainstTheHop) {
    server.set("/a/b/start", Reply::redirect("../c/next?x=1"));
    server.set("/a/c/next", Reply::page("ok"));
    client.Get(server.url("/a/b/start"));
    EXPECT_EQ(client.requestAddress(), server.url("/a/c/next?x=1"));
    EXPECT_EQ(server.requests().back().target, "/a/c/next?x=1");
}

TEST_F(Redirects, HandledRedirectIsNotFollowed) {
    server.set("/old", Reply::redirect("/new"));
    // The recorder now answers the redirect event as handled, so the client stops at this reply:
    // its code stays 302, and Disconnect follows without a Success.
    rec.handleRedirect = true;
    client.Get(server.url("/old"));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(client.replyCode(), 302);
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Redirect", "Disconnect"}));
}

TEST_F(Redirects, HeadFollowsRedirectsAsHead) {
    server.set("/old.jpg", Reply::redirect("/new.jpg"));
    server.set("/new.jpg", Reply::picture(std::string(1234, 'j')));
    client.Head(server.url("/old.jpg"));
    // The length comes from the headers of the last hop, since a HEAD brings no body to count.
    EXPECT_EQ(client.announcedLength(), 1234);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, "HEAD");
}

TEST_F(Redirects, TwentyHopsAreFollowedAndTheTwentyFirstIsRefused) {
    for (int i = 0; i < 21; ++i)
        server.set("/hop" + std::to_string(i), Reply::redirect("/hop" + std::to_string(i + 1)));
    // Replaces the last redirect of the loop. Now /hop0 to /hop19 redirect and /hop20 is a page,
    // which makes exactly 20 redirects.
    server.set("/hop20", Reply::page("end of the chain"));
    client.Get(server.url("/hop0"));
    EXPECT_EQ(client.Body, "end of the chain");
    EXPECT_EQ(rec.redirects.size(), 20u);

    server.set("/hop20", Reply::redirect("/hop21"));
    // Forgets the 21 requests of the first run, so that the count below is the second run's alone.
    server.clearRequests();
    try {
        client.Get(server.url("/hop0"));
        FAIL() << "a 21st redirect was followed";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Too many redirects (more than 20)");
    }
    // /hop0 to /hop20 were fetched. The limit struck on the reply of /hop20, before /hop21 was
    // asked for.
    EXPECT_EQ(server.requests().size(), 21u);
}

TEST_F(Redirects, RedirectsOutsideTheWebAreRefused) {
    const char* targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/pub/x.jpg",
                             "dict://127.0.0.1/x", "gopher://127.0.0.1/"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        server.set("/bad", Reply::redirect(target));
        rec.events.clear();
        try {
            client.Get(server.url("/bad"));
            FAIL() << "followed";
        } catch (const ESockError& e) {
            EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
        }
        // The refusal comes before the Redirect event, so a handler is not offered such a target,
        // and the exception leaves no Disconnect either.
        EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd"}));
        // The address stays that of the reply that was refused, not the target it named.
        EXPECT_EQ(client.requestAddress(), server.url("/bad"));
    }
}

// The relayed cookie goes back only to the host that set it, also across a redirect.
TEST_F(Redirects, CookieGoesOnlyToTheHostThatSetIt) {
    server.set("/login", Reply::page("in").header("Set-Cookie", "sid=42; Path=/"));
    server.set("/page", Reply::page("page"));
    server.set("/away", Reply::redirect(server.url("/page", "localhost")));
    client.Get(server.url("/login"));
    ASSERT_EQ(client.receivedCookie(), "sid=42; Path=/");

    client.HeaderInfo.Cookie = client.receivedCookie();
    client.Get(server.url("/page"));
    client.Get(server.url("/page", "localhost"));
    client.Get(server.url("/away"));
    // Five requests from four calls, as /away adds a hop: 0 is /login, 1 /page, 2 /page on
    // localhost, 3 /away, 4 /page on localhost again.
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_FALSE(reqs[0].hasHeader("Cookie"));
    // Only the name=value pair: the attributes were the server's instructions to us.
    EXPECT_EQ(reqs[1].header("Cookie"), "sid=42");
    EXPECT_FALSE(reqs[2].hasHeader("Cookie")) << "sent to localhost";
    EXPECT_EQ(reqs[3].header("Cookie"), "sid=42") << "the redirecting hop set it";
    EXPECT_FALSE(reqs[4].hasHeader("Cookie")) << "followed to localhost";
}

// However many other hosts set cookies meanwhile (here 17 redirect hops of another host, each
// setting one), the relayed cookie stays with the host that set it.
TEST_F(Redirects, RelayedCookieKeepsItsHostThroughManyOtherSetters) {
    server.set("/login", Reply::page("in").header("Set-Cookie", "sess=SECRET; Path=/"));
    // The number in the query drives the chain: no query counts as 0, and each reply sends the
    // client on to n + 1. The replies for 0 to 16 set the cookies c0 to c16, and n = 17 ends it
    // with a page.
    server.set("/hop", Route([this](const RecordedRequest& req) {
                   const int n = req.target.find("n=") == std::string::npos
                                     ? 0
                                     : std::stoi(req.target.substr(req.target.find("n=") + 2));
                   if (n >= 17)
                       return Reply::page("end");
                   return Reply::redirect(server.url("/hop?n=" + std::to_string(n + 1), "localhost"))
                       .header("Set-Cookie", "c" + std::to_string(n) + "=x");
               }));
    server.set("/page", Reply::page("page"));
    client.Get(server.url("/login"));
    client.HeaderInfo.Cookie = client.receivedCookie();
    client.Get(server.url("/hop", "localhost"));
    client.Get(server.url("/page"));
    const auto reqs = server.requests();
    // One login, 18 requests for /hop (n from 0 to 17) and the final page. The loop below covers
    // the 18 in the middle, which all went to localhost.
    ASSERT_EQ(reqs.size(), 20u);
    for (std::size_t i = 1; i + 1 < reqs.size(); ++i)
        EXPECT_FALSE(reqs[i].hasHeader("Cookie")) << reqs[i].target;
    EXPECT_EQ(reqs.back().header("Cookie"), "sess=SECRET") << "still its own host's";
}

TEST_F(Redirects, CookieSetOnARedirectHopIsReadBack) {
    server.set("/enter", Reply::redirect("/home").header("Set-Cookie", "visit=1"));
    server.set("/home", Reply::page("home"));
    client.Get(server.url("/enter"));
    // The cookie came with the first hop, and the reply of /home, which sets none, must not wipe
    // it. The next request of its own does start empty.
    EXPECT_EQ(client.receivedCookie(), "visit=1");
    client.Get(server.url("/home"));
    EXPECT_EQ(client.receivedCookie(), "") << "a reply without Set-Cookie reads empty";
}

TEST_F(Redirects, CookieTheClientNeverReceivedIsSentAsGiven) {
    server.set("/", Reply::page("x"));
    // This text matches no cookie received from a host, so it is bound to none and may go to
    // localhost. It is cut at the first line break, since the rest would otherwise reach the
    // server as a header of its own.
    client.HeaderInfo.Cookie = "own=1\r\nX-Injected: yes";
    client.Get(server.url("/", "localhost"));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Cookie"), "own=1") << "a line break ends the header";
    EXPECT_FALSE(reqs[0].hasHeader("X-Injected"));
}

// The login goes only to the host whose 401 asked for it: not to another host, not across a
// redirect to one.
TEST_F(Redirects, LoginGoesOnlyToTheHostThatAskedForIt) {
    // Any Authorization header opens the page, whatever it holds, so the value itself has to be
    // checked in the recorded requests.
    server.set("/private", Route([](const RecordedRequest& req) {
                   return req.hasHeader("Authorization") ? Reply::page("welcome")
                                                         : Reply::needsLogin();
               }));
    server.set("/public", Reply::page("open"));
    server.set("/leave", Reply::redirect(server.url("/public", "localhost")));

    client.HeaderInfo.UserId = "early";
    client.HeaderInfo.Password = "before-any-401";
    // The login is already filled in, but no 401 has come yet, so it is held back here and on the
    // first request for /private, whose 401 then makes this host the one that asked.
    client.Get(server.url("/public"));
    client.Get(server.url("/private"));
    EXPECT_EQ(client.replyCode(), 401);

    client.HeaderInfo.UserId = "user";
    client.HeaderInfo.Password = "secret";
    client.Get(server.url("/private"));
    EXPECT_EQ(client.Body, "welcome");
    client.Get(server.url("/public", "localhost"));
    // /leave itself gets the login although it never asked: the login is tied to the host, not to
    // the path. The hop to localhost then goes without it.
    client.Get(server.url("/leave"));

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_FALSE(reqs[0].hasHeader("Authorization")) << "no host had asked";
    EXPECT_FALSE(reqs[1].hasHeader("Authorization"));
    EXPECT_EQ(reqs[2].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_FALSE(reqs[3].hasHeader("Authorization")) << "sent to localhost";
    EXPECT_EQ(reqs[4].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_FALSE(reqs[5].hasHeader("Authorization")) << "followed to localhost";
}

TEST_F(Redirects, LoginStaysWithItsHostWhenAnotherAsksLater) {
    // Answers 401 even to a request with a login, so each of the five calls below gives exactly
    // one recorded request.
    server.set("/private", Reply::needsLogin());
    client.Get(server.url("/private"));
    client.HeaderInfo.UserId = "user";
    client.HeaderInfo.Password = "secret";
    client.Get(server.url("/private", "localhost")); // another host asks; the login is not its
    client.Get(server.url("/private", "localhost"));
    // Given again for the host that asked (the dialog's OK), the same login goes there, and
    // only there.
    client.confirmLogin();
    client.Get(server.url("/private", "localhost"));
    client.Get(server.url("/private"));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_FALSE(reqs[1].hasHeader("Authorization"));
    EXPECT_FALSE(reqs[2].hasHeader("Authorization"));
    EXPECT_EQ(reqs[3].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_FALSE(reqs[4].hasHeader("Authorization"));
}
} // namespace
