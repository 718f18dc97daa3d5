// Kept connections: requests to one server share a connection while the server keeps it open,
// and every request still fires the events of a request on a connection of its own. A server
// that closes connections, a stopped or failed transfer and a change of proxy each get a new
// connection, and nothing of one request rides along on the connection into the next.
#include "event_recorder.h"
#include "keep_alive_server.h"
#include "nmhttp.h"
#include "test_certificate.h"
#include "tinyproxy_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
using Events = std::vector<std::string>;
using Page = KeepAliveServer::Page;

// A page request that ran to its reply, as on a new connection to a numeric host.
const Events kPage{"Connect", "PacketRecvd", "Success", "Status Transaction Completed 200",
                   "Disconnect"};

// The connection each answered request came on, in order.
std::vector<int> connectionsOf(const KeepAliveServer& server) {
    std::vector<int> numbers;
    for (const auto& r : server.requests())
        numbers.push_back(r.connection);
    return numbers;
}

class KeepAlive : public ::testing::Test {
protected:
    KeepAliveServer server;
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        server.set("/page", Page("<p>page</p>"));
    }

    // One Get of /page; its events.
    Events getPage(const std::string& host = "127.0.0.1") {
        rec.events.clear();
        client.Get(server.url("/page", host));
        EXPECT_EQ(client.Body, "<p>page</p>");
        EXPECT_EQ(client.GetLastErrorNo(), 10035);
        return rec.events;
    }
};

TEST_F(KeepAlive, ConsecutiveRequestsShareOneConnectionWithTheEventsOfANewOne) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(getPage(), kPage) << "request " << i;
    rec.events.clear();
    client.Head(server.url("/page"));
    EXPECT_EQ(rec.events, (Events{"Connect", "Success(HEAD)", "Status Transaction Completed 200",
                                  "Disconnect"}));
    EXPECT_EQ(getPage(), kPage);
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
}

// The name is looked up for a new connection; a request on the kept one has nothing to look up.
// When the kept connection turns out dead only after the request went out on it, the new one
// comes after the connect event, and its lookup is not reported out of order.
TEST_F(KeepAlive, HostNameIsResolvedOnlyForANewConnection) {
    Events resolved = kPage;
    resolved.insert(resolved.begin(), "HostResolved");
    EXPECT_EQ(getPage("localhost"), resolved);
    EXPECT_EQ(getPage("localhost"), kPage);
    server.closeIdleConnections();
    EXPECT_EQ(getPage("localhost"), resolved);
    server.dropRequestsOnKeptConnections(1);
    EXPECT_EQ(getPage("localhost"), kPage);
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 2, 3}));
}

// Each hop is a request of its own, with its own connect and disconnect, on the one connection.
TEST_F(KeepAlive, RedirectHopsShareTheConnection) {
    server.set("/old", Page::redirect("/page"));
    client.Get(server.url("/old"));
    EXPECT_EQ(client.Body, "<p>page</p>");
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Redirect", "Disconnect", "Connect",
                                  "PacketRecvd", "Success", "Status Transaction Completed 200",
                                  "Disconnect"}));
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1}));
}

TEST_F(KeepAlive, ServerThatClosesAfterEachReplyGetsANewConnectionEachTime) {
    server.closeAfterEachReply(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(getPage(), kPage) << "request " << i;
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 2, 3, 4}));
}

// A server ends a kept connection on its own: while it lies idle (the client finds it closed
// before using it), or just as the next request arrives (the request has gone out on it and
// gets no answer). Either way the request succeeds on a new connection with the usual events.
TEST_F(KeepAlive, ConnectionTheServerClosedIsReplacedQuietly) {
    struct Case {
        const char* name;
        void (*close)(KeepAliveServer&);
    };
    const Case cases[] = {
        {"closed while idle", [](KeepAliveServer& s) { s.closeIdleConnections(); }},
        {"closed as the request arrives",
         [](KeepAliveServer& s) { s.dropRequestsOnKeptConnections(1); }},
    };
    int connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getPage(), kPage);
        c.close(server);
        EXPECT_EQ(getPage(), kPage);
        connections += 2;
        EXPECT_EQ(server.connections(), connections);
        server.closeIdleConnections();
    }
}

// A request that has gone out on a kept connection and gets no answer is sent again on a new
// one. That holds for every request, however many came before it.
TEST_F(KeepAlive, EveryRequestOnAConnectionTheServerDropsIsSentAgain) {
    server.dropRequestsOnKeptConnections(1000);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(getPage(), kPage) << "request " << i;
    EXPECT_EQ(server.connections(), 10);
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A transfer cut short may leave the rest of its reply on the wire: its connection is closed,
// and the next request gets a new one. Stop here hits a request on a kept connection, which
// counts as connected: an abort error, not a cancelled lookup.
TEST_F(KeepAlive, TransferEndedEarlyClosesItsConnection) {
    server.set("/slow", Page(std::string(20000, 's')).slow(1000, 10));
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> request;
        Events events;
    };
    const Case cases[] = {
        {"stopped", [&] { rec.onPacket = [&] { client.Abort(); }; },
         [&] { EXPECT_THROW(client.Get(server.url("/slow")), EAbortError); },
         {"Connect", "PacketRecvd"}},
        {"over the size limit", [&] { client.MaxBodyText = 5000; },
         [&] { EXPECT_THROW(client.Get(server.url("/slow")), ESockError); }, {"Connect"}},
        {"left by a handler's exception",
         [&] { rec.onPacket = [] { throw std::runtime_error("from the handler"); }; },
         [&] { EXPECT_THROW(client.Get(server.url("/slow")), std::runtime_error); },
         {"Connect", "PacketRecvd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.closeIdleConnections();
        const int before = server.connections();
        getPage();
        c.setUp();
        rec.events.clear();
        c.request();
        EXPECT_EQ(rec.events, c.events);
        rec.onPacket = nullptr;
        client.MaxBodyText = std::int64_t{32} << 20;
        EXPECT_EQ(getPage(), kPage);
        // The page before and the cut transfer on one connection, the page after on a new one.
        const std::vector<int> numbers = connectionsOf(server);
        ASSERT_GE(numbers.size(), 3u);
        EXPECT_EQ(numbers[numbers.size() - 3], before + 1);
        EXPECT_EQ(numbers[numbers.size() - 2], before + 1);
        EXPECT_EQ(numbers.back(), before + 2);
    }
    EXPECT_EQ(client.GetLastErrorNo(), 10035);
}

// The cookie and the login are decided per request: a request on the kept connection sends only
// what it may send itself, not what the request before it sent.
TEST_F(KeepAlive, CookieAndLoginGoOnlyWithTheirOwnRequest) {
    server.set("/private", Page("welcome"));
    server.requireLogin("/private");
    client.HeaderInfo.Cookie = "visit=1";
    rec.onAuthenticationNeeded = [&] {
        client.HeaderInfo.UserId = "user";
        client.HeaderInfo.Password = "secret";
    };
    client.Get(server.url("/private"));
    ASSERT_EQ(client.replyCode(), 401);
    rec.onAuthenticationNeeded = nullptr;
    client.Get(server.url("/private"));
    EXPECT_EQ(client.Body, "welcome");
    client.HeaderInfo = THeaderInfo{};
    client.Get(server.url("/private"));
    EXPECT_EQ(client.replyCode(), 401);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), "visit=1");
    EXPECT_EQ(requests[0].header("Authorization"), "");
    EXPECT_EQ(requests[1].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(requests[2].header("Cookie"), "");
    EXPECT_EQ(requests[2].header("Authorization"), "");
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 1}));
}

// Switching the proxy on or off, or to another one, leaves every connection made before behind,
// even the direct one that would still reach the same server.
TEST_F(KeepAlive, ConnectionIsNeverReusedAcrossAProxyChange) {
    TinyproxyProcess proxy;
    TinyproxyProcess otherProxy;
    const auto viaProxy = [&](int port) {
        client.Proxy = "127.0.0.1";
        client.ProxyPort = port;
    };
    const auto direct = [&] {
        client.Proxy.clear();
        client.ProxyPort = 0;
    };
    EXPECT_EQ(getPage(), kPage);
    viaProxy(proxy.port());
    EXPECT_EQ(getPage(), kPage);
    viaProxy(otherProxy.port());
    EXPECT_EQ(getPage(), kPage);
    direct();
    EXPECT_EQ(getPage(), kPage);
    EXPECT_EQ(getPage(), kPage);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("Via"), "");
    EXPECT_NE(requests[1].header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_NE(requests[2].header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_NE(proxy.log().find(server.url("/page")), std::string::npos) << proxy.log();
    EXPECT_NE(otherProxy.log().find(server.url("/page")), std::string::npos) << otherProxy.log();
    EXPECT_EQ(requests[3].header("Via"), "");
    // The last direct requests share a connection of their own, not the first one's.
    EXPECT_NE(requests[3].connection, requests[0].connection);
    EXPECT_NE(requests[3].connection, requests[1].connection);
    EXPECT_NE(requests[3].connection, requests[2].connection);
    EXPECT_EQ(requests[4].connection, requests[3].connection);
}

// A proxy change made while another transfer still runs (from inside its event) cannot empty
// the cache at once; meanwhile every request gets a fresh connection, and the cache is emptied
// once that transfer is over.
TEST_F(KeepAlive, ProxyChangeDuringAnotherTransferStillLeavesOldConnectionsBehind) {
    TinyproxyProcess proxy;
    KeepAliveServer slowServer;
    slowServer.set("/slow", Page(std::string(4000, 's')).slow(1000, 10));
    EXPECT_EQ(getPage(), kPage);
    bool nested = false;
    rec.onPacket = [&] {
        if (nested)
            return;
        nested = true;
        client.Proxy = "127.0.0.1";
        client.ProxyPort = proxy.port();
        client.Get(server.url("/page"));
        EXPECT_EQ(client.Body, "<p>page</p>");
        client.Proxy.clear();
        client.ProxyPort = 0;
        client.Get(server.url("/page"));
        EXPECT_EQ(client.Body, "<p>page</p>");
    };
    client.Get(slowServer.url("/slow"));
    EXPECT_TRUE(nested);
    rec.onPacket = nullptr;
    EXPECT_EQ(getPage(), kPage);
    EXPECT_EQ(getPage(), kPage);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(requests[1].header("Via").find("tinyproxy"), std::string::npos);
    // Direct again, in the nested request and after it, but never on the connection made
    // before the proxy was switched on.
    EXPECT_EQ(requests[2].header("Via"), "");
    EXPECT_NE(requests[2].connection, requests[0].connection);
    EXPECT_EQ(requests[3].header("Via"), "");
    EXPECT_NE(requests[3].connection, requests[0].connection);
    // Emptied, the cache keeps connections again.
    EXPECT_EQ(requests[4].connection, requests[3].connection);
}

class KeepAliveHttps : public ::testing::Test {
protected:
    TestCertificate cert;
    KeepAliveServer server{cert};
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        client.CAInfo = cert.certPath();
        server.set("/secure", Page("over tls"));
    }

    void getPage() {
        rec.events.clear();
        client.Get(server.url("/secure"));
        EXPECT_EQ(client.Body, "over tls");
        EXPECT_EQ(rec.events, kPage);
    }
};

TEST_F(KeepAliveHttps, ConsecutiveRequestsShareOneConnection) {
    for (int i = 0; i < 4; ++i)
        getPage();
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 1, 1}));
}

// A server that closes every connection still lets each new one resume the TLS session.
TEST_F(KeepAliveHttps, NewConnectionResumesTheTlsSession) {
    server.closeAfterEachReply(true);
    for (int i = 0; i < 3; ++i)
        getPage();
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.resumedSessions(), 2);
}

// Every handle of the client resumes the sessions of the others: a request started from inside
// another's event runs on a second handle.
TEST_F(KeepAliveHttps, RequestOnAnotherHandleResumesTheTlsSession) {
    server.closeAfterEachReply(true);
    server.set("/inner", Page("inner"));
    bool nested = false;
    rec.onPacket = [&] {
        if (nested)
            return;
        nested = true;
        client.Get(server.url("/inner"));
        EXPECT_EQ(client.Body, "inner");
    };
    client.Get(server.url("/secure"));
    EXPECT_TRUE(nested);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.resumedSessions(), 1);
}

// A connection the server closed while it lay idle is replaced over TLS as well.
TEST_F(KeepAliveHttps, ConnectionTheServerClosedIsReplacedQuietly) {
    getPage();
    server.closeIdleConnections();
    getPage();
    EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 2}));
}
} // namespace
