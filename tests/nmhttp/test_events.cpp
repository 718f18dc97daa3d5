// The events of ordinary requests, their order, and what the client reports afterwards.
#include "event_recorder.h"
#include "gleanery_version.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
using Events = std::vector<std::string>;

// googletest builds a new fixture for each test, so no server pages or recorded events carry over.
// rec takes a reference to client and installs its handlers, so client has to be declared before
// it.
class Events_ : public ::testing::Test {
protected:
    ScriptedServer server;
    TNMHTTP client;
    EventRecorder rec{client};
    TempDir dir;

    // Report level 2 lets the Status event through. With InputFileMode off, Body receives the
    // reply itself; with it on, Body names the file to write.
    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
    }
};

TEST_F(Events_, PageByHostNameFiresEveryEventInOrderAndHoldsTheBody) {
    server.set("/index.html", Reply::page("<html>hello</html>"));
    client.Get(server.url("/index.html", "localhost"));
    EXPECT_EQ(rec.events, (Events{"HostResolved", "Connect", "PacketRecvd", "Success",
                                  "Status Transaction Completed 200", "Disconnect"}));
    EXPECT_EQ(client.Body, "<html>hello</html>");
    EXPECT_EQ(client.replyCode(), 200);
    // The page is 6 + 5 + 7 = 18 bytes, and the announced and received counts must both match it.
    EXPECT_EQ(client.announcedLength(), 18);
    EXPECT_EQ(client.bytesReceived(), 18);
    EXPECT_EQ(client.GetLastErrorNo(), 10035);
    EXPECT_EQ(client.requestAddress(), server.url("/index.html", "localhost"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/index.html");
}

// The User-Agent names the program with the one version the project has.
TEST_F(Events_, UserAgentCarriesTheProjectsVersion) {
    server.set("/", Reply::page("x"));
    client.Get(server.url("/"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "Gleanery/" GLEANERY_VERSION);
}

TEST_F(Events_, NumericHostHasNoLookupEvent) {
    server.set("/", Reply::page("x"));
    client.Get(server.url("/"));
    // Differs from the host name case only in its start: Connect comes first, with no HostResolved
    // before it.
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Success",
                                  "Status Transaction Completed 200", "Disconnect"}));
}

TEST_F(Events_, StatusIsReportedOnlyFromReportLevelTwo) {
    server.set("/", Reply::page("x"));
    // Overrides the level from SetUp before the request is made; the missing Status entry is the
    // sole difference from the list in the numeric host test.
    client.ReportLevel = 0;
    client.Get(server.url("/"));
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Success", "Disconnect"}));
}

// HTTP error replies are not failures of Get: the body is kept and OnFailure reports them,
// keyed by the error number the program's texts depend on.
TEST_F(Events_, ErrorRepliesFireFailureWithTheirBody) {
    struct Case {
        const char* name;
        Reply reply;
        int status;
        int errorNo;
    };
    // The three 404 replies share one body and differ in how its end is marked, since that decides
    // the error number: a length or chunks leave 10035, while reading until the server closes
    // leaves 10057.
    Reply closing = Reply::notFound();
    closing.length = Reply::Length::UntilClose;
    Reply chunked = Reply::notFound();
    chunked.length = Reply::Length::Chunked;
    Reply serverError = Reply::page("<html>broken</html>");
    serverError.status = 500;
    const Case cases[] = {
        {"404 with a length", Reply::notFound(), 404, 10035},
        {"404 in chunks", chunked, 404, 10035},
        {"404 until the server closes", closing, 404, 10057},
        {"500", serverError, 500, 10035},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all the cases, so each starts from an empty list.
        rec.events.clear();
        server.set("/missing", c.reply);
        client.Get(server.url("/missing"));
        // The report level is still 2, yet an error reply brings no Status entry.
        EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Failure", "Disconnect"}));
        EXPECT_EQ(client.replyCode(), c.status);
        EXPECT_EQ(client.Body, c.reply.body);
        EXPECT_EQ(client.GetLastErrorNo(), c.errorNo);
    }
}

// Which reply codes count as success, redirect and failure: 299 and 399 are none of them, and a
// 3xx reply without a Location is not followed.
TEST_F(Events_, ReplyCodesAtTheEdgesOfSuccessRedirectAndFailure) {
    struct Case {
        int status;
        bool location;
        Events events;
    };
    const Events ok = {"Connect", "PacketRecvd", "Success", "Status Transaction Completed 298",
                       "Disconnect"};
    const Events neither = {"Connect", "PacketRecvd", "Disconnect"};
    const Events moved = {
        "Connect",   "PacketRecvd", "Redirect", "Disconnect",
        "Connect",   "PacketRecvd", "Success",  "Status Transaction Completed 200",
        "Disconnect"};
    const Case cases[] = {
        {298, false, ok},
        {299, false, neither},
        {300, true, moved},
        {398, true, moved},
        {399, true, neither},
        {300, false, neither},
        {400, false, {"Connect", "PacketRecvd", "Failure", "Disconnect"}},
    };
    server.set("/target", Reply::page("arrived"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Reply reply = Reply::page("code");
        reply.status = c.status;
        if (c.location)
            reply.header("Location", "/target");
        server.set("/edge", reply);
        rec.events.clear();
        client.Get(server.url("/edge"));
        EXPECT_EQ(rec.events, c.events);
        EXPECT_EQ(client.Body, c.events == moved ? "arrived" : "code");
    }
}

TEST_F(Events_, LoginRequestEndsWithAuthenticationNeeded) {
    server.set("/private/", Reply::needsLogin());
    client.Get(server.url("/private/"));
    // AuthenticationNeeded comes last, after Disconnect, so the refused transfer is already over
    // when a handler reacts to it.
    EXPECT_EQ(rec.events,
              (Events{"Connect", "PacketRecvd", "Failure", "Disconnect", "AuthenticationNeeded"}));
    EXPECT_EQ(client.replyCode(), 401);
}

TEST_F(Events_, BodyWithoutLengthAnnouncesZero) {
    Reply r = Reply::page(std::string(3000, 'a'));
    r.length = Reply::Length::Chunked;
    r.slow(1000, 20);
    server.set("/chunked", r);
    client.Get(server.url("/chunked"));
    EXPECT_EQ(client.Body, r.body);
    EXPECT_EQ(client.announcedLength(), 0);
    // A lower bound, because the number of packet events depends on how the data arrives. It is an
    // ASSERT since progress.back() below needs a non-empty list.
    ASSERT_GE(rec.packets, 2);
    for (const auto& [received, announced] : rec.progress)
        EXPECT_EQ(announced, 0);
    // Only body bytes are counted: the chunk size lines around them do not push the total above
    // 3000.
    EXPECT_EQ(rec.progress.back().first, 3000);
}

TEST_F(Events_, SlowBodyReportsGrowingProgressAgainstItsLength) {
    server.set("/slow", Reply::page(std::string(4000, 'b')).slow(1000, 30));
    client.Get(server.url("/slow"));
    ASSERT_GE(rec.packets, 3);
    // Starting from 0 with a strict comparison means that the first event must already carry body
    // bytes and that no event may come without new ones.
    std::int64_t last = 0;
    for (const auto& [received, announced] : rec.progress) {
        EXPECT_EQ(announced, 4000);
        EXPECT_GT(received, last);
        last = received;
    }
    EXPECT_EQ(last, 4000);
}

TEST_F(Events_, HeadReportsTheAnnouncedLengthOnly) {
    Reply withLength = Reply::picture(std::string(5000, 'p'));
    Reply withoutLength = withLength;
    withoutLength.length = Reply::Length::Chunked;
    server.set("/a.jpg", withLength);
    server.set("/b.jpg", withoutLength);

    client.Head(server.url("/a.jpg"));
    EXPECT_EQ(client.announcedLength(), 5000);
    EXPECT_EQ(client.bytesReceived(), 0);
    // No PacketRecvd entry appears, as a HEAD reply has no body; the 5000 bytes are announced but
    // never received.
    EXPECT_EQ(rec.events, (Events{"Connect", "Success(HEAD)", "Status Transaction Completed 200",
                                  "Disconnect"}));
    client.Head(server.url("/b.jpg"));
    // A chunked reply names no length, and the 5000 from the previous request on this client must
    // not linger.
    EXPECT_EQ(client.announcedLength(), 0);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
    EXPECT_EQ(server.requests()[1].method, "HEAD");
}

TEST_F(Events_, FileModeWritesTheBodyAndReplacesAnEarlierFile) {
    const std::string picture(70000, '\xff');
    server.set("/pic.jpg", Reply::picture(picture).slow(16384, 5));
    client.InputFileMode = true;
    client.Body = dir.file("pic.jpg");
    {
        std::ofstream old(client.Body);
        old << std::string(100000, 'o');
    }
    std::string seenAtSuccess;
    client.OnSuccess = [&](TCmdType) { seenAtSuccess = fileBytes(client.Body); };
    client.Get(server.url("/pic.jpg"));
    EXPECT_EQ(fileBytes(client.Body), picture);
    // The success handler may open the file at once: it is complete by then.
    EXPECT_EQ(seenAtSuccess, picture);
    EXPECT_EQ(client.Body, dir.file("pic.jpg"));
}

TEST_F(Events_, HeadInFileModeLeavesAnEmptyFile) {
    server.set("/pic.jpg", Reply::picture("1234"));
    client.InputFileMode = true;
    client.Body = dir.file("pic.jpg");
    client.Head(server.url("/pic.jpg"));
    EXPECT_EQ(fileBytes(dir.file("pic.jpg")), "");
}

TEST_F(Events_, AbortWithNothingInProgressDoesNothing) {
    // An Abort outside a request must leave nothing behind that would stop the next Get.
    client.Abort();
    server.set("/", Reply::page("still works"));
    client.Get(server.url("/"));
    EXPECT_EQ(client.Body, "still works");
}

// A handler's exception leaves Get after the transfer is torn down, and the client works on.
TEST_F(Events_, HandlerExceptionLeavesGetAndTheClientStaysUsable) {
    server.set("/", Reply::page("x"));
    // Takes the place of the recorder's Connect handler and throws in the middle of the request,
    // before any reply has been read.
    client.OnConnect = [] { throw std::runtime_error("from the handler"); };
    EXPECT_THROW(
        {
            try {
                client.Get(server.url("/"));
            } catch (const std::runtime_error& e) {
                // EXPECT_THROW checks only the type, so the text is compared here and the
                // exception thrown on for the outer check.
                EXPECT_STREQ(e.what(), "from the handler");
                throw;
            }
        },
        std::runtime_error);
    // The event is left without a handler, so the second Get also shows that the client passes
    // over an unset one.
    client.OnConnect = nullptr;
    client.Get(server.url("/"));
    EXPECT_EQ(client.Body, "x");
}

// The login hand-off starts a new request from inside the authentication event; the
// interrupted request returns after it.
TEST_F(Events_, RequestFromInsideAuthenticationNeededRuns) {
    // The route decides for each request: the same path answers with the login page or with the
    // welcome text, depending on the Authorization header.
    server.set("/private/", Route([](const RecordedRequest& req) {
                   return req.hasHeader("Authorization") ? Reply::page("welcome")
                                                         : Reply::needsLogin();
               }));
    int restarts = 0;
    rec.onAuthenticationNeeded = [&] {
        // Lets only the first call start a request. Without it, a second refusal would call Get
        // from inside Get again and again.
        if (restarts++ > 0)
            return;
        client.HeaderInfo.UserId = "user";
        client.HeaderInfo.Password = "secret";
        client.Get(server.url("/private/"));
    };
    // The inner Get runs to its end within this call, so Body and the event list already show the
    // second request's result when it returns.
    client.Get(server.url("/private/"));
    EXPECT_EQ(client.Body, "welcome");
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Failure", "Disconnect",
                                  "AuthenticationNeeded", "Connect", "PacketRecvd", "Success",
                                  "Status Transaction Completed 200", "Disconnect"}));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The credentials are set only inside the handler, so the first request goes out without them
    // and only the second carries the header.
    EXPECT_FALSE(reqs[0].hasHeader("Authorization"));
    EXPECT_EQ(reqs[1].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}
} // namespace
