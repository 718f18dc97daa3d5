// How the client reads an address: the scheme it speaks, the host, and the default scheme.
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
