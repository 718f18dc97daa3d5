// The status code read from a reply's status line, as libcurl hands the line over: three
// digits after the first blank, or 0.
#include "reply_headers.h"

#include <gtest/gtest.h>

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

} // namespace
