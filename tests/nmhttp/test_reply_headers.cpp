// The status code read from a reply's status line, as libcurl hands the line over: three
// digits after the first blank, or 0.
#include "reply_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(ReplyHeaders, StatusIsThreeDigitsOrNone) {
    struct Case {
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/2 307\r\n", 307},
        {"http/1.0 404", 404},
        {"HTTP/1.1 042 Odd\r\n", 42},
        {"HTTP/1.1 -02 Found\r\n", 0}, // a sign is no digit
        {"HTTP/1.1 +02 Found\r\n", 0},
        {"HTTP/1.1 2000 Long\r\n", 0},
        {"HTTP/1.1 20 Short\r\n", 0},
        {"HTTP/1.1  200 Two blanks\r\n", 0},
        {"HTTP/1.1\r\n", 0},
    };
    for (const Case& c : cases) {
        ReplyHeaders reply;
        reply.status = 999; // a status line starts afresh
        readHeaderLine(reply, c.line);
        EXPECT_EQ(reply.status, c.status) << c.line;
    }
}

// The realm the login dialog names: quoted with its escapes undone, or a bare token; the first
// challenge's; a parameter that only ends in "realm" is no realm; a hostile length is cut.
TEST(ReplyHeaders, RealmOfTheFirstChallenge) {
    struct Case {
        std::string lines;
        std::string realm;
    };
    const Case cases[] = {
        {"WWW-Authenticate: Basic realm=\"Family photos\"\r\n", "Family photos"},
        {"www-authenticate: Basic REALM = \"a \\\"quoted\\\" one\"\r\n", "a \"quoted\" one"},
        {"WWW-Authenticate: Basic realm=bare, charset=\"UTF-8\"\r\n", "bare"},
        {"WWW-Authenticate: Basic charset=\"UTF-8\", realm=\"second\"\r\n", "second"},
        {"WWW-Authenticate: Basic myrealm=\"not it\"\r\n", ""},
        {"WWW-Authenticate: Basic\r\n", ""},
        {"WWW-Authenticate: Basic realm=\"unterminated\r\n", "unterminated"},
        {"WWW-Authenticate: Basic realm=\"first\"\r\nWWW-Authenticate: Digest realm=\"x\"\r\n",
         "first"},
        {"WWW-Authenticate: Basic realm=\"" + std::string(5000, 'r') + "\"\r\n",
         std::string(200, 'r')},
    };
    for (const Case& c : cases) {
        ReplyHeaders reply;
        readHeaderLine(reply, "HTTP/1.1 401 Unauthorized\r\n");
        std::size_t start = 0;
        while (start < c.lines.size()) {
            const std::size_t end = c.lines.find('\n', start) + 1;
            readHeaderLine(reply, std::string_view(c.lines).substr(start, end - start));
            start = end;
        }
        EXPECT_EQ(reply.realm, c.realm) << c.lines.substr(0, 80);
    }
}

} // namespace
