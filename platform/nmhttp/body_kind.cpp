/*
 * Sorts a reply's body into a kind and tells whether a request wants it, keeping no state:
 * CurlHop::onBody asks bodyJudged, bodyKindOf and bodyWanted in turn, for each block until the
 * kind is no longer Undecided.
 */
#include "body_kind.h"

#include <cctype>
#include <string>

namespace {
// The media type without its parameters, in lower case: "Text/HTML; charset=utf-8" is
// "text/html".
std::string mediaType(const std::string& contentType) {
    // Without a ';' find gives npos, and substr then takes the whole value.
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    std::size_t lead = 0;
    while (lead < type.size() && (type[lead] == ' ' || type[lead] == '\t'))
        ++lead;
    type.erase(0, lead);
    // tolower is undefined for a negative char, hence the inner cast.
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}
} // namespace

BodyKind bodyKindOf(const ReplyHeaders& reply, std::string_view firstBytes) {
    if (!reply.contentType.empty()) {
        const std::string type = mediaType(reply.contentType);
        if (type == "text/html" || type == "application/xhtml+xml")
            return BodyKind::Page;
        if (type == "text/css")
            return BodyKind::Stylesheet;
        return BodyKind::Other;
    }
    // substr clamps, so a block under three bytes is no error.
    if (firstBytes.substr(0, 3) == "\xEF\xBB\xBF")
        firstBytes.remove_prefix(3);
    for (const char c : firstBytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')
            continue;
        return c == '<' ? BodyKind::Page : BodyKind::Other;
    }
    return BodyKind::Undecided;
}

bool bodyWanted(BodyWanted wanted, BodyKind kind) {
    switch (wanted) {
    case BodyWanted::Any:
        return true;
    case BodyWanted::Page:
        // Undecided passes, or a body opening with a block of blanks would be refused before its
        // '<' arrives.
        return kind == BodyKind::Page || kind == BodyKind::Undecided;
    case BodyWanted::PageOrStylesheet:
        return kind != BodyKind::Other;
    }
    return true;
}

bool bodyJudged(const ReplyHeaders& reply) {
    const int s = reply.status;
    // Error replies such as 404 are judged like a 200.
    return !(s >= 300 && s <= 399) && s != 401 && s != 407;
}
