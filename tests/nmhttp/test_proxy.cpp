// Requests through a real tinyproxy on loopback, and no proxy when Proxy is empty (not even
// one named by the environment).
#include "event_recorder.h"
#include "loopback_sockets.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "test_certificate.h"
#include "tinyproxy_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
using Events = std::vector<std::string>;

// Runs a tinyproxy next to the target server. The client starts with no proxy set, so a test that
// wants one must fill in both Proxy and ProxyPort before its request.
class Proxy : public ::testing::Test {
protected:
    TinyproxyProcess proxy;
    ScriptedServer server;
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        server.set("/via/proxy.html", Reply::page("proxied").header("Set-Cookie", "p=1"));
    }
};

TEST_F(Proxy, RequestGoesThroughTheProxy) {
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxy.port();
    client.Get(server.url("/via/proxy.html"));
    EXPECT_EQ(client.Body, "proxied");
    EXPECT_EQ(client.receivedCookie(), "p=1");
    // The same five events as for a direct request: the proxy adds none of its own when it is
    // given as a number.
    EXPECT_EQ(rec.events, (Events{"Connect", "PacketRecvd", "Success",
                                  "Status Transaction Completed 200", "Disconnect"}));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Checked from both ends: the server sees the Via header that the proxy adds, and the proxy's
    // log names the full address.
    EXPECT_NE(reqs[0].header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_NE(proxy.log().find(server.url("/via/proxy.html")), std::string::npos) << proxy.log();
}

TEST_F(Proxy, HttpsGoesThroughTheProxyTunnel) {
    TestCertificate cert;
    ScriptedServer secure(cert);
    secure.set("/s.html", Reply::page("tunnelled"));
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxy.port();
    // The certificate belongs to the server behind the tunnel. The proxy only passes the encrypted
    // bytes on, so trust is decided between client and server.
    client.CAInfo = cert.certPath();
    client.Get(secure.url("/s.html", "localhost"));
    EXPECT_EQ(client.Body, "tunnelled");
    EXPECT_EQ(client.replyCode(), 200) << "the proxy's own CONNECT reply is not the page's";
    EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
}

TEST_F(Proxy, ProxyByNameIsLookedUp) {
    client.Proxy = "localhost";
    client.ProxyPort = proxy.port();
    client.Get(server.url("/via/proxy.html"));
    // The server's address is numeric here, so the only name left to resolve is the proxy's.
    EXPECT_EQ(rec.events.front(), "HostResolved");
    EXPECT_EQ(client.Body, "proxied");
}

TEST_F(Proxy, EmptyProxyMeansDirectEvenWithProxyVariablesSet) {
    // Points at a running proxy, so a client that obeyed the variables would still get its page,
    // and only the Via header would give it away.
    const std::string viaProxy = "http://127.0.0.1:" + std::to_string(proxy.port());
    ::setenv("http_proxy", viaProxy.c_str(), 1);
    ::setenv("HTTP_PROXY", viaProxy.c_str(), 1);
    client.Get(server.url("/via/proxy.html"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].hasHeader("Via"));
}

TEST_F(Proxy, ProxyThatRefusesIsAConnectionFailure) {
    ClosedPort closed;
    client.Proxy = "127.0.0.1";
    client.ProxyPort = closed.port();
    EXPECT_THROW(client.Get(server.url("/via/proxy.html")), ESockError);
    EXPECT_EQ(rec.events, (Events{"ConnectionFailed"}));
    // The server is up and reachable, so an empty list shows that the client did not fall back to
    // a direct connection.
    EXPECT_TRUE(server.requests().empty());
}
} // namespace
