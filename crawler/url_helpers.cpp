#include "url_helpers.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCaseAt(const std::string& text, std::size_t at, const std::string& part) {
    if (at + part.size() > text.size())
        return false;
    for (std::size_t k = 0; k < part.size(); ++k)
        if (lowerAscii(text[at + k]) != lowerAscii(part[k]))
            return false;
    return true;
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Where the path of an absolute address ends: at its query or fragment, else at the end.
std::size_t pathEnd(const std::string& address, std::size_t from) {
    const std::size_t q = address.find_first_of("?#", from);
    return q == std::string::npos ? address.size() : q;
}
} // namespace

long findNoCase(const std::string& text, const std::string& pattern, long from,
                std::size_t* examined) {
    if (from < 0)
        from = 0;
    const std::size_t n = text.size();
    if (static_cast<std::size_t>(from) >= n)
        return -1;
    if (pattern.size() > n)
        return -1;
    const std::size_t last = n - pattern.size();
    if (pattern.empty())
        return from;
    // Only where either case of the first character stands can a match start. The search for
    // one case never reads past the next place of the other: on a page with no "H" at all a
    // search for "HREF" must cost the distance to the next "href", not the rest of the page,
    // or a page of links costs its length once per link.
    const char lower = lowerAscii(pattern[0]);
    const char upper = upperAscii(pattern[0]);
    const char* const begin = text.data();
    std::size_t read = 0;
    const auto next = [begin, &read](char c, std::size_t at, std::size_t end) {
        const void* found = std::memchr(begin + at, c, end - at);
        const std::size_t place =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : end;
        read += place - at + (found ? 1 : 0);
        return place;
    };
    std::size_t i = static_cast<std::size_t>(from);
    if (i > last)
        return -1;
    long match = -1;
    std::size_t nextLower = next(lower, i, last + 1); // kept until passed
    while (i <= last) {
        const std::size_t at = upper == lower ? nextLower : next(upper, i, nextLower);
        if (at > last)
            break;
        read += pattern.size();
        if (equalNoCaseAt(text, at, pattern)) {
            match = static_cast<long>(at);
            break;
        }
        i = at + 1;
        if (at == nextLower && i <= last)
            nextLower = next(lower, i, last + 1);
    }
    if (examined)
        *examined += read;
    return match;
}

bool startsWithNoCase(const std::string& text, const std::string& part) {
    return equalNoCaseAt(text, 0, part);
}

bool endsWithNoCase(const std::string& text, const std::string& part) {
    return part.size() <= text.size() && equalNoCaseAt(text, text.size() - part.size(), part);
}

std::size_t schemeEnd(const std::string& address) {
    std::size_t i = 0;
    while (i < address.size() && isSchemeChar(address[i]))
        ++i;
    if (i > 0 && address.compare(i, 3, "://") == 0)
        return i + 3;
    // Not an address with a scheme: count as though it had "http://", as the walk always did.
    return address.size() < 7 ? address.size() : 7;
}

bool hasOtherScheme(const std::string& value) {
    if (value.empty() || !((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z')))
        return false;
    std::size_t i = 1;
    while (i < value.size() && isSchemeChar(value[i]))
        ++i;
    if (i >= value.size() || value[i] != ':')
        return false;
    const std::string scheme = value.substr(0, i);
    return !(equalNoCaseAt(scheme, 0, "http") && scheme.size() == 4) &&
           !(equalNoCaseAt(scheme, 0, "https") && scheme.size() == 5);
}

bool namesStylesheet(const std::string& address) {
    const std::size_t end = pathEnd(address, schemeEnd(address));
    return end >= 4 && equalNoCaseAt(address, end - 4, ".css");
}

bool isAbsoluteAddress(const std::string& address) {
    return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

std::string siteOf(const std::string& address) {
    const std::size_t slash = address.find('/', schemeEnd(address));
    return slash == std::string::npos ? address : address.substr(0, slash);
}

std::string urlFileName(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string pathFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void pageDirectory(std::string& address) {
    // "x.html?a=1" and "x.html#s" name the page x.html: the query and fragment never decide,
    // and a directory never carries them.
    address.erase(std::min(address.find_first_of("?#"), address.size()));
    // Whatever the last segment names (x.html, page.php, style.css), its relative values are
    // its folder's: kept as the directory, "x.gif" in style.css would be style.css/x.gif.
    const std::size_t slash = address.rfind('/');
    // A host alone ("http://pages.htm") has no page to cut; keep the scheme intact.
    if (slash == std::string::npos || slash < schemeEnd(address) || slash + 1 == address.size())
        return;
    address.erase(slash);
}

std::string pageDirectoryOf(std::string address) {
    pageDirectory(address);
    return address;
}

std::string extensionOf(const std::string& text) {
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

bool endsInPictureName(const std::string& address, bool morePictureTypes) {
    if (endsWithNoCase(address, ".jpg") || endsWithNoCase(address, ".gif"))
        return true;
    return morePictureTypes && (endsWithNoCase(address, ".jpeg") ||
                                endsWithNoCase(address, ".jpe") || endsWithNoCase(address, ".png"));
}

void percentEncodeUnsafe(std::string& address) {
    const auto unsafe = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7F;
    };
    std::size_t count = 0;
    for (const char c : address)
        count += unsafe(c) ? 1 : 0;
    if (count == 0)
        return;
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(address.size() + 2 * count);
    for (const char c : address) {
        if (!unsafe(c)) {
            encoded += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += hex[byte >> 4];
        encoded += hex[byte & 0x0F];
    }
    address = std::move(encoded);
}

void normalizeUrl(std::string& address) {
    const std::size_t start = schemeEnd(address);
    const std::size_t hostEnd = address.find_first_of("/?#", start);
    if (hostEnd == std::string::npos || address[hostEnd] != '/')
        return; // no path
    const std::size_t end = pathEnd(address, hostEnd);

    // Split the path after its leading "/" into segments; "a//b/../c/" gives a, "", b, .., c, "".
    std::vector<std::string> segments;
    std::size_t from = hostEnd + 1;
    for (;;) {
        const std::size_t slash = address.find('/', from);
        if (slash == std::string::npos || slash >= end) {
            segments.push_back(address.substr(from, end - from));
            break;
        }
        segments.push_back(address.substr(from, slash - from));
        from = slash + 1;
    }

    std::vector<std::string> kept;
    kept.reserve(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const bool lastSegment = k + 1 == segments.size();
        if (segments[k] == "..") {
            if (!kept.empty())
                kept.pop_back(); // at the host already: the step goes nowhere
            if (lastSegment)
                kept.emplace_back(); // "a/b/.." names the folder "a/"
        } else if (segments[k] == ".") {
            if (lastSegment)
                kept.emplace_back(); // "a/." names the folder "a/"
        } else if (lastSegment) {
            // What follows the last "/" stays: the page name, or nothing after a trailing slash.
            kept.push_back(segments[k]);
        } else if (!segments[k].empty()) {
            kept.push_back(segments[k]); // an empty one is a doubled slash
        }
    }

    std::string path;
    for (const std::string& s : kept) {
        path += '/';
        path += s;
    }
    address.replace(hostEnd, end - hostEnd, path);
}

void collapseSlashes(std::string& address) {
    std::size_t i = schemeEnd(address);
    std::size_t end = pathEnd(address, i);
    while (i + 1 < end) {
        if (address[i] == '/' && address[i + 1] == '/') {
            address.erase(i + 1, 1);
            --end;
        } else {
            ++i;
        }
    }
}

std::string withoutFragment(const std::string& address) {
    return address.substr(0, address.find('#'));
}

bool sameSite(const std::string& a, const std::string& b) {
    const std::string siteA = siteOf(a);
    const std::string siteB = siteOf(b);
    const std::size_t schemeA = schemeEnd(siteA);
    const std::size_t schemeB = schemeEnd(siteB);
    return schemeA == schemeB && startsWithNoCase(siteA, siteB.substr(0, schemeB)) &&
           siteA.compare(schemeA, std::string::npos, siteB, schemeB) == 0;
}
