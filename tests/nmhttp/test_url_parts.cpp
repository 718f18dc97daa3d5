// How the client reads an address: the scheme it speaks, the host, and the default scheme.
#include "hop_target.h"
#include "url_parts.h"

#include <gtest/gtest.h>

namespace {
struct Case {
    const char* text;
    const char* scheme;
    const char* host;
};
} // namespace

TEST(UrlParts, AnAddressWithoutASchemeIsHttp) {
    const Case cases[] = {
        {"example.org/pics/a.gif", "http", "example.org"},
        {"http_logo.gif", "http", "http_logo.gif"},
        {"localhost:8080/x.html", "http", "localhost"},
        {"127.0.0.1/", "http", "127.0.0.1"},
        {"HTTPS://Example.ORG/", "https", "example.org"},
        {"http://a.example/", "http", "a.example"},
        {"ftp://files.example/x", "ftp", "files.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto parts = parseUrl(c.text, error);
        ASSERT_TRUE(parts) << error;
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
    }
}

// What a request line cannot carry is sent encoded, in an address asked for and in a Location.
TEST(UrlParts, UnsafeBytesAreSentEncoded) {
    const struct {
        const char* asked;
        const char* sent;
    } cases[] = {
        {"http://h/my picture.gif", "http://h/my%20picture.gif"},
        {"http://h/caf\xC3\xA9.jpg", "http://h/caf%C3%A9.jpg"},
        {"http://h/a\tb\x7F.gif", "http://h/a%09b%7F.gif"},
        {"http://h/already%20encoded.gif?q=a%2Fb", "http://h/already%20encoded.gif?q=a%2Fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::string refusal;
        const auto target = requestTarget(c.asked, refusal);
        ASSERT_TRUE(target) << refusal;
        EXPECT_EQ(target->url, c.sent);
    }
    std::string refusal;
    const auto next = redirectTarget("http://h/d/x.html", "../new page.html", refusal);
    ASSERT_TRUE(next) << refusal;
    EXPECT_EQ(next->url, "http://h/new%20page.html");
}

// A redirect's target is what the next request reads it as: an escaped host decoded to digits
// is read again as the numeric address it spells.
TEST(UrlParts, ARedirectTargetIsTheAddressItsRequestReads) {
    for (const char* location : {"//%3027/x", "http://%31%32%37.1/y", "//[::2]:808"}) {
        SCOPED_TRACE(location);
        std::string refusal;
        const auto next = redirectTarget("http://h/d/x.html", location, refusal);
        ASSERT_TRUE(next) << refusal;
        const auto asked = requestTarget(next->url, refusal);
        ASSERT_TRUE(asked) << refusal;
        EXPECT_EQ(asked->url, next->url);
        EXPECT_EQ(asked->host, next->host);
        EXPECT_EQ(asked->numericHost, next->numericHost);
    }
    // libcurl takes "0https" for a scheme, which a second reading would take for a host.
    std::string refusal;
    EXPECT_FALSE(redirectTarget("http://h/d/x.html", "0https://s%E0cu://", refusal));
    EXPECT_NE(refusal.find("only http and https"), std::string::npos) << refusal;
}
