// What the client reads from the header lines of a reply: status, length, framing, Location
// and the cookie it relays. No network here: libcurl hands each line over as it arrives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ReplyHeaders {
    int status = 0;                  // 0 until a status line with a three-digit code
    std::int64_t contentLength = -1; // -1: the reply announced none, or none readable
    bool chunked = false;
    bool framed = false; // HTTP/2 or later: every body has its own end, never the close
    std::string location;
    std::string setCookie; // the reply's first Set-Cookie value
    std::string retryAfter; // Retry-After as sent (seconds or an HTTP date)
    std::string contentType; // Content-Type as sent; empty when none
    std::string realm;      // the first WWW-Authenticate's realm, unquoted; empty when none
};

// The realm a WWW-Authenticate value names (realm="..." with its escapes undone, or a bare
// token), at most 200 characters; empty when it names none.
std::string realmOf(std::string_view challenge);

// One header line, its line break included or not. A status line starts the fields afresh,
// so the final reply after an interim 1xx one is read on its own.
void readHeaderLine(ReplyHeaders& reply, std::string_view line);

// A reply the client follows to another address: 300 to 398 with a Location.
bool isRedirect(const ReplyHeaders& reply);

// A reply that says it moves the resource (301, 302, 303, 307, 308) and names no place.
bool isRedirectWithoutLocation(const ReplyHeaders& reply);
