/*
 * Turns a reply's header lines, handed in one at a time, into a ReplyHeaders and then judges from
 * its status and location whether the reply redirects. Lines have to come in the order received,
 * because a status line wipes the record and the fields after it fill it again; after several
 * replies in a row the record describes the last one. A line with an unknown name changes nothing,
 * and a malformed length or status is passed over without an error.
 */
#include "reply_headers.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {
// Only `text` is lowered, so `prefix` must be given in lower case or it never matches.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast matters: tolower on a negative char, as a byte above 127 can be, is undefined.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// The value after a field's name, without the blanks around it and the line break.
std::string valueAfter(std::string_view line, std::string_view name) {
    // The two ends close in on each other and stop when they meet, so a field with nothing but
    // blanks gives an empty string.
    std::size_t b = name.size();
    std::size_t e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t'))
        ++b;
    while (e > b &&
           (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    return std::string(line.substr(b, e - b));
}

constexpr std::size_t kRealmLimit = 200;

void readStatusLine(ReplyHeaders& reply, std::string_view line) {
    // Reset before any check, so even an unreadable status line leaves nothing of the previous
    // reply behind.
    reply = ReplyHeaders{};
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return;
    const char* first = line.data() + blank + 1;
    const char* last = line.data() + line.size();
    // from_chars takes a sign too: "-12" is no three-digit code.
    if (first == last || *first < '0' || *first > '9')
        return;
    int code = 0;
    auto [ptr, ec] = std::from_chars(first, last, code);
    // Exactly three digits count: "HTTP/1.1 200 OK" gives 200, while "20" or "2000" leaves the
    // status at its default.
    if (ec == std::errc() && ptr - first == 3)
        reply.status = code;
    // Index 5 is the first character after "HTTP/", the major version: "HTTP/2 200" sets framed,
    // "HTTP/1.1 200" does not.
    reply.framed = line.size() > 5 && line[5] >= '2' && line[5] <= '9';
}
} // namespace

void readHeaderLine(ReplyHeaders& reply, std::string_view line) {
    constexpr std::string_view kContentLength = "content-length:";
    constexpr std::string_view kTransferEncoding = "transfer-encoding:";
    constexpr std::string_view kLocation = "location:";
    constexpr std::string_view kSetCookie = "set-cookie:";
    constexpr std::string_view kRetryAfter = "retry-after:";
    constexpr std::string_view kContentType = "content-type:";
    constexpr std::string_view kWwwAuthenticate = "www-authenticate:";
    if (startsWithNoCase(line, "http/")) {
        readStatusLine(reply, line);
    } else if (startsWithNoCase(line, kContentLength)) {
        const std::string value = valueAfter(line, kContentLength);
        std::int64_t length = -1;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The whole value must be one number that fits: "12, 12" stops at the comma, "-5" is
        // negative and an overflow sets ec, and each leaves contentLength as it was.
        if (ec == std::errc() && ptr == value.data() + value.size() && length >= 0)
            reply.contentLength = length;
    } else if (startsWithNoCase(line, kTransferEncoding)) {
        std::string value = valueAfter(line, kTransferEncoding);
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        reply.chunked = value.find("chunked") != std::string::npos;
    } else if (startsWithNoCase(line, kLocation)) {
        reply.location = valueAfter(line, kLocation);
    } else if (startsWithNoCase(line, kContentType)) {
        reply.contentType = valueAfter(line, kContentType);
    } else if (startsWithNoCase(line, kRetryAfter)) {
        reply.retryAfter = valueAfter(line, kRetryAfter);
    } else if (startsWithNoCase(line, kWwwAuthenticate)) {
        // The user is shown the first challenge's realm.
        if (reply.realm.empty())
            reply.realm = realmOf(valueAfter(line, kWwwAuthenticate));
    } else if (startsWithNoCase(line, kSetCookie)) {
        // One cookie is relayed: the reply's first.
        if (reply.setCookie.empty())
            reply.setCookie = valueAfter(line, kSetCookie);
    }
}

// Looks at each '=' in turn and checks the name in front of it; without a realm the result is
// empty.
std::string realmOf(std::string_view challenge) {
    // The parameter's name at the start or after a blank or a comma, as "Basic realm=...".
    std::size_t at = 0;
    for (;;) {
        at = challenge.find('=', at);
        if (at == std::string_view::npos)
            return {};
        std::size_t name = at;
        while (name > 0 && challenge[name - 1] == ' ')
            --name;
        // In `Basic realm="x"` the '=' is at 11, so the five characters from 6 are compared and
        // the blank at 5 is accepted. The check before them keeps a longer name such as "xrealm"
        // from matching.
        if (name >= 5 && startsWithNoCase(challenge.substr(name - 5, 5), "realm") &&
            (name == 5 || challenge[name - 6] == ' ' || challenge[name - 6] == ','))
            break;
        ++at;
    }
    std::size_t i = at + 1;
    while (i < challenge.size() && challenge[i] == ' ')
        ++i;
    std::string realm;
    if (i < challenge.size() && challenge[i] == '"') {
        for (++i; i < challenge.size() && challenge[i] != '"'; ++i) {
            // A backslash is dropped and the character after it kept, so an escaped quote does not
            // end the realm. Without a closing quote the rest of the text is taken.
            if (challenge[i] == '\\' && i + 1 < challenge.size())
                ++i;
            realm += challenge[i];
        }
    } else {
        while (i < challenge.size() && challenge[i] != ',' && challenge[i] != ' ')
            realm += challenge[i++];
    }
    // The limit counts bytes and bounds what a server can have shown to the user.
    if (realm.size() > kRealmLimit)
        realm.resize(kRealmLimit);
    return realm;
}

bool isRedirect(const ReplyHeaders& reply) {
    return reply.status > 299 && reply.status < 399 && !reply.location.empty();
}

// Narrower than isRedirect's range: 300 and 304 are left out, since they may properly come without
// a Location. The two functions are never both true for one reply.
bool isRedirectWithoutLocation(const ReplyHeaders& reply) {
    const int s = reply.status;
    return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && reply.location.empty();
}
