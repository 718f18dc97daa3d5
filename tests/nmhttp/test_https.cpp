// https against a local server with a certificate the test makes: trusted through CAInfo,
// and refused as a socket-level failure with libcurl's reason when it is not trusted.
#include "event_recorder.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "test_certificate.h"

#include <gtest/gtest.h>

namespace {
using Events = std::vector<std::string>;

class Https : public ::testing::Test {
protected:
    TestCertificate cert;
    ScriptedServer server{cert};
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        server.set("/secure.html", Reply::page("over tls"));
    }
};

TEST_F(Https, TrustedCertificateServesThePage) {
    client.CAInfo = cert.certPath();
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        client.Get(server.url("/secure.html", host));
        EXPECT_EQ(client.Body, "over tls");
        EXPECT_EQ(client.GetLastErrorNo(), 10035);
    }
    EXPECT_EQ(rec.events.back(), "Disconnect");
    EXPECT_EQ(server.url("/"), "https://127.0.0.1:" + std::to_string(server.port()) + "/");
}

// Without the test's certificate the client uses the system's store, which does not know it.
TEST_F(Https, UntrustedCertificateIsASocketErrorWithLibcurlsReason) {
    try {
        client.Get(server.url("/secure.html"));
        FAIL() << "an unknown certificate was accepted";
    } catch (const ESockError& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    // The connection was made; the handshake refused it. Not a connection failure, no page.
    EXPECT_EQ(rec.events, Events{});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(client.Body, "");
}

TEST_F(Https, RedirectFromHttpToHttpsIsFollowed) {
    ScriptedServer plain;
    plain.set("/", Reply::redirect(server.url("/secure.html", "localhost")));
    client.CAInfo = cert.certPath();
    client.Get(plain.url("/"));
    EXPECT_EQ(client.Body, "over tls");
    EXPECT_EQ(client.requestAddress(), server.url("/secure.html", "localhost"));
}
} // namespace
