// Socket-level failures, Stop in each phase of a request, time limits and size limits.
#include "event_recorder.h"
#include "loopback_sockets.h"
#include "nmhttp.h"
#include "raw_reply_server.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
using Events = std::vector<std::string>;

// Runs the request and returns the text of the ESockError it must end with.
template <typename Request> std::string sockErrorOf(Request&& request) {
    try {
        request();
    } catch (const ESockError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the request did not fail with ESockError";
    return {};
}

class Failures : public ::testing::Test {
protected:
    TNMHTTP client;
    EventRecorder rec{client};
    TempDir dir;

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
    }
};

TEST_F(Failures, RefusedConnectionFiresConnectionFailed) {
    ClosedPort closed;
    const std::string text =
        sockErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(closed.port()) + "/"); });
    EXPECT_NE(text.find("onnect"), std::string::npos) << text;
    EXPECT_EQ(rec.events, (Events{"ConnectionFailed"}));
    EXPECT_EQ(client.GetLastErrorNo(), 10061);
    EXPECT_FALSE(client.timedOut());
}

TEST_F(Failures, NameThatCannotBeLookedUpFiresInvalidHost) {
    // A label over 63 characters is refused by the resolver before any query is sent.
    const std::string host = std::string(64, 'x') + ".invalid";
    const std::string text = sockErrorOf([&] { client.Get("http://" + host + "/"); });
    EXPECT_NE(text.find(host), std::string::npos) << text;
    EXPECT_EQ(rec.events, (Events{"InvalidHost"}));
    EXPECT_EQ(client.GetLastErrorNo(), 11001);
}

TEST_F(Failures, StopWhileConnectingFiresConnectionFailedThenSocketError) {
    NeverAcceptingListener silent;
    client.TimeOut = 0;
    QTimer::singleShot(150, [&] { client.Abort(); });
    const std::string text =
        sockErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(silent.port()) + "/"); });
    EXPECT_EQ(text, "Connection cancelled");
    EXPECT_EQ(rec.events, (Events{"ConnectionFailed"}));
    EXPECT_FALSE(client.timedOut());
}

TEST_F(Failures, ConnectTimeOutIsReportedAsTimedOut) {
    NeverAcceptingListener silent;
    client.TimeOut = 300;
    sockErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(silent.port()) + "/"); });
    EXPECT_EQ(rec.events, (Events{"ConnectionFailed"}));
    EXPECT_TRUE(client.timedOut());
    EXPECT_EQ(client.GetLastErrorNo(), 10060);
}

// Stop before the lookup has produced an address: only a socket error, no connection event.
// No local name takes long to look up, so Stop is queued to arrive before libcurl's first
// step, while the request is still waiting for its address.
TEST_F(Failures, StopDuringTheLookupIsOnlyASocketError) {
    ScriptedServer server;
    server.set("/", Reply::page("x"));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { client.Abort(); }, Qt::QueuedConnection);
    const std::string text = sockErrorOf([&] { client.Get(server.url("/", "localhost")); });
    EXPECT_EQ(text, "Host lookup cancelled");
    EXPECT_EQ(rec.events, Events{});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Failures, StopDuringTheTransferIsAnAbortError) {
    ScriptedServer server;
    server.set("/slow.jpg", Reply::picture(std::string(50000, 'z')).slow(1000, 20));
    client.InputFileMode = true;
    client.Body = dir.file("slow.jpg");
    rec.onPacket = [&] { client.Abort(); };
    EXPECT_THROW(client.Get(server.url("/slow.jpg")), EAbortError);
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd"}));
    EXPECT_LT(std::filesystem::file_size(dir.file("slow.jpg")), 50000u);
    // Stopped for good: the next request runs normally.
    rec.onPacket = nullptr;
    server.set("/", Reply::page("next"));
    client.InputFileMode = false;
    client.Get(server.url("/"));
    EXPECT_EQ(client.Body, "next");
}

// Stop as the window delivers it: from the event loop while the body trickles in.
TEST_F(Failures, StopFromTheEventLoopMidBodyIsAnAbortError) {
    ScriptedServer server;
    server.set("/slow.html", Reply::page(std::string(50000, 's')).slow(1000, 20));
    QTimer::singleShot(200, [&] { client.Abort(); });
    EXPECT_THROW(client.Get(server.url("/slow.html")), EAbortError);
    EXPECT_GT(rec.packets, 0);
    EXPECT_LT(client.bytesReceived(), 50000);
    EXPECT_EQ(client.GetLastErrorNo(), 10004);
}

TEST_F(Failures, SilentServerEndsTheRequestAfterTheTimeLimit) {
    ScriptedServer server;
    Reply late = Reply::page("late");
    late.delayMs = 3000;
    server.set("/", late);
    client.TimeOut = 200; // the idle limit counts whole seconds
    sockErrorOf([&] { client.Get(server.url("/")); });
    EXPECT_EQ(rec.events, (Events{"Connect"}));
    EXPECT_FALSE(client.timedOut()); // connected; only the reply was too slow
    EXPECT_EQ(client.GetLastErrorNo(), 10060);
}

TEST_F(Failures, BodiesOverTheLimitAreRefused) {
    ScriptedServer server;
    Reply announced = Reply::page(std::string(5000, 'a'));
    Reply chunked = announced;
    chunked.length = Reply::Length::Chunked;
    chunked.slow(1000, 0);
    server.set("/announced", announced);
    server.set("/chunked", chunked);
    client.MaxBodyText = 4096;
    for (const char* path : {"/announced", "/chunked"}) {
        SCOPED_TRACE(path);
        const std::string text = sockErrorOf([&] { client.Get(server.url(path)); });
        EXPECT_EQ(text, "Maximum file size exceeded");
        EXPECT_EQ(client.GetLastErrorNo(), 10055);
    }
}

TEST_F(Failures, BodyCutShortIsASocketError) {
    RawReplyServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    const std::string text = sockErrorOf([&] { client.Get(raw.url("/")); });
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(client.GetLastErrorNo(), 10054);
}

TEST_F(Failures, ReplyWithoutAnyBytesIsASocketError) {
    RawReplyServer raw("");
    sockErrorOf([&] { client.Get(raw.url("/")); });
    EXPECT_EQ(rec.events, (Events{"Connect"}));
    EXPECT_EQ(client.GetLastErrorNo(), 10057);
}

TEST_F(Failures, BodyFileThatCannotBeCreatedFailsBeforeAnyRequest) {
    ScriptedServer server;
    client.InputFileMode = true;
    client.Body = dir.file("no/such/dir/pic.jpg");
    EXPECT_THROW(client.Get(server.url("/pic.jpg")), EFCreateError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Failures, AddressesTheClientWillNotFetch) {
    const char* addresses[] = {"ftp://127.0.0.1/file", "file:///etc/passwd", "http://",
                               "gopher://127.0.0.1/"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        sockErrorOf([&] { client.Get(address); });
        EXPECT_EQ(rec.events, Events{});
    }
}

// A page body that a failed request leaves behind is not an earlier page's.
TEST_F(Failures, FailedRequestLeavesNoStaleBody) {
    ScriptedServer server;
    server.set("/", Reply::page("first page"));
    client.Get(server.url("/"));
    ASSERT_EQ(client.Body, "first page");
    ClosedPort closed;
    sockErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(closed.port()) + "/"); });
    EXPECT_EQ(client.Body, "");
}
} // namespace

// A reply that trickles in (here a byte every 150 ms against a rule of 1 KiB a second) ends as
// a time-out once the window has passed, for a page and for a file; a reply that keeps pace
// with the rule is taken whole.
TEST_F(Failures, AReplyThatTricklesEndsAsATimeOut) {
    ScriptedServer site;
    const std::string body(40, 'x');
    site.set("/slow.html", Reply::page(body).slow(1, 150));
    site.set("/slow.gif", Reply::picture(body).slow(1, 150));
    site.set("/steady.html", Reply::page(body).slow(20, 100));
    client.TrickleBytes = 1024;
    client.TrickleSeconds = 1;
    const std::string text = sockErrorOf([&] { client.Get(site.url("/slow.html")); });
    EXPECT_EQ(text, "Operation too slow. Less than 1024 bytes received in 1 seconds");
    EXPECT_EQ(client.GetLastErrorNo(), 10060);

    client.InputFileMode = true;
    client.Body = dir.path() + "/slow.gif";
    EXPECT_EQ(sockErrorOf([&] { client.Get(site.url("/slow.gif")); }), text);
    client.InputFileMode = false;

    // 40 bytes in pieces of 20, well inside the rule when it asks for 8 bytes a second.
    client.TrickleBytes = 8;
    client.Get(site.url("/steady.html"));
    EXPECT_EQ(client.Body, body);
}
