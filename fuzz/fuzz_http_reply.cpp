// Plays one request through its redirects as the client does, with the replies taken from the
// input: the first line is the address asked for; after it come the replies' header lines, one
// reply ending at each empty line. Each line goes to readHeaderLine with its line break, as
// libcurl hands it over; a reply that redirects leads to the next hop through redirectTarget,
// whose address the client then asks for as a fresh request.
//
// What must hold: the fields are those of the last status line's reply; a length is -1 or more;
// a status is 0 or the three digits read; a redirect is 300 to 398 with a Location; every
// address the client sends to is http or https with a host, in lower case, and is taken again
// as it stands when the client asks for it; every refusal says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hop_target.h"
#include "reply_headers.h"

namespace {

constexpr int hopLimit = 21; // the client's redirect limit and one more

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_http_reply: %s\n", what);
        std::abort();
    }
}

bool startsNoCase(std::string_view line, std::string_view name) {
    if (line.size() < name.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        char c = line[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[k])
            return false;
    }
    return true;
}

bool hasUpperCase(const std::string& text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkTarget(const UrlParts& target) {
    check(target.scheme == "http" || target.scheme == "https", "a target off the web");
    check(!target.host.empty(), "a target without a host");
    check(!target.url.empty(), "a target without its address");
    check(!hasUpperCase(target.scheme) && !hasUpperCase(target.host), "a target not lower case");
}

// The reply one block of header lines makes, checked against the lines it was made of.
ReplyHeaders readReply(const std::vector<std::string_view>& lines) {
    ReplyHeaders reply;
    // Which fields came after the last status line: a status line starts afresh.
    bool length = false, encoding = false, location = false, cookie = false;
    for (std::string_view line : lines) {
        readHeaderLine(reply, line);
        if (startsNoCase(line, "http/"))
            length = encoding = location = cookie = false;
        length = length || startsNoCase(line, "content-length:");
        encoding = encoding || startsNoCase(line, "transfer-encoding:");
        location = location || startsNoCase(line, "location:");
        cookie = cookie || startsNoCase(line, "set-cookie:");
    }
    check(reply.contentLength >= -1, "a negative length");
    check(length || reply.contentLength == -1, "a length from before the status line");
    check(encoding || !reply.chunked, "chunked from before the status line");
    check(location || reply.location.empty(), "a Location from before the status line");
    check(cookie || reply.setCookie.empty(), "a cookie from before the status line");
    check(reply.status >= 0 && reply.status <= 999, "a status that is no three-digit code");
    for (const std::string* value : {&reply.location, &reply.setCookie})
        check(value->empty() || (value->front() != ' ' && value->front() != '\t' &&
                                 !isBlank(value->back())),
              "a value with its blanks or line break");
    check(isRedirect(reply) ==
              (reply.status >= 300 && reply.status <= 398 && !reply.location.empty()),
          "isRedirect is not 300 to 398 with a Location");
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines; // each with its "\n", but for a last line without one
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = input.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
        lines.push_back(input.substr(at, next - at));
        at = next;
    }
    if (lines.empty())
        return 0;

    std::string address(lines[0].substr(0, lines[0].find('\n')));
    std::string refusal;
    auto target = requestTarget(address, refusal);
    if (!target) {
        check(!refusal.empty(), "a refused address without its reason");
        return 0;
    }
    checkTarget(*target);

    std::size_t at = 1;
    for (int hop = 0; hop < hopLimit && at < lines.size(); ++hop) {
        std::vector<std::string_view> block;
        while (at < lines.size()) {
            const std::string_view line = lines[at++];
            block.push_back(line); // the empty line too, as libcurl hands it over
            if (line == "\n" || line == "\r\n")
                break;
        }
        const ReplyHeaders reply = readReply(block);
        if (!isRedirect(reply))
            return 0;

        refusal.clear();
        auto next = redirectTarget(target->url, reply.location, refusal);
        if (!next) {
            check(!refusal.empty(), "a refused redirect without its reason");
            return 0;
        }
        checkTarget(*next);
        // The client asks for the new address as a fresh request.
        refusal.clear();
        auto asked = requestTarget(next->url, refusal);
        check(asked.has_value(), "a redirect target that the next request refuses");
        check(asked->url == next->url && asked->host == next->host &&
                  asked->scheme == next->scheme && asked->numericHost == next->numericHost,
              "a redirect target that reads differently as a request");
        target = asked;
    }
    return 0;
}
