// Runs every address and text routine over any text and checks what the header promises. The
// input's first byte is the search start (less 8, so negative starts come up too); the rest up
// to the first newline is the address, the rest after it the pattern or part.
//
// Percent-encoding, character references and srcset are checked on the address too: the
// references against a plain decoder that reads each one whole before it decides.
//
// Normalizing is checked against a plain rewrite of the path ("//" to "/", "/./" to "/", a
// closing "/." or "/.." read as "/./" or "/../", a leading "/../" to "/", "/segment/../" to
// "/") repeated until nothing changes: the same result must come out, and twice normalized is
// once normalized.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "attribute_value.h"
#include "srcset.h"
#include "url_helpers.h"

namespace {

// Aborts instead of returning a failure, so a broken promise ends the run as a crash and the
// fuzzer keeps the input.
void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_url_helpers: %s\n", what);
        std::abort();
    }
}

// Folds ASCII letters only, whatever the locale; bytes of 0x80 and up come back unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameNoCaseAt(const std::string& text, std::size_t at, const std::string& part) {
    // Compares what is left after at, not at + part.size(), so nothing can overflow. An empty part
    // matches anywhere up to and including the end.
    if (at > text.size() || text.size() - at < part.size())
        return false;
    for (std::size_t k = 0; k < part.size(); ++k)
        if (lower(text[at + k]) != lower(part[k]))
            return false;
    return true;
}

bool startsWith(const std::string& text, const std::string& part) {
    // compare cuts the count to the text's length, so a text shorter than the part is simply
    // unequal.
    return text.compare(0, part.size(), part) == 0;
}

bool endsWith(const std::string& text, const std::string& part) {
    return part.size() <= text.size() &&
           text.compare(text.size() - part.size(), part.size(), part) == 0;
}

void checkFind(const std::string& text, const std::string& pattern, long from) {
    const long found = findNoCase(text, pattern, from);
    const std::size_t start = from < 0 ? 0 : static_cast<std::size_t>(from);
    long first = -1;
    // The search stops before text.size(), which settles the empty pattern: in "abc" it is found
    // at 1 from 1, but from 3 the answer is -1. A negative start counts as 0.
    if (start < text.size())
        for (std::size_t at = start; at < text.size(); ++at)
            if (sameNoCaseAt(text, at, pattern)) {
                first = static_cast<long>(at);
                break;
            }
    check(found == first, "findNoCase is not the first match at or after the start");
}

void checkAffixes(const std::string& text, const std::string& part) {
    check(startsWithNoCase(text, part) == sameNoCaseAt(text, 0, part), "startsWithNoCase");
    // The size test has to come first, since the subtraction would wrap around for a part longer
    // than the text.
    check(endsWithNoCase(text, part) ==
              (part.size() <= text.size() && sameNoCaseAt(text, text.size() - part.size(), part)),
          "endsWithNoCase");
}

void checkCuts(const std::string& address) {
    const std::size_t scheme = schemeEnd(address);
    // Comes before the other cuts because they use scheme as an offset into the address.
    check(scheme <= address.size(), "schemeEnd past the end");
    if (startsWithNoCase(address, "http://"))
        check(scheme == 7, "schemeEnd of an http address");
    if (startsWithNoCase(address, "https://"))
        check(scheme == 8, "schemeEnd of an https address");
    // A scheme as addresses write it (a letter, then letters, digits, "+", "-", ".") ends
    // after its "://"; a text with no "://" at all counts as though it began with "http://".
    std::size_t letters = 0;
    // Counts the characters that could form a scheme. The casts matter: isalpha and isdigit are
    // undefined for negative char values.
    while (letters < address.size() &&
           (std::isalpha(static_cast<unsigned char>(address[letters])) ||
            (letters > 0 && (std::isdigit(static_cast<unsigned char>(address[letters])) ||
                             address[letters] == '+' || address[letters] == '-' ||
                             address[letters] == '.'))))
        ++letters;
    if (letters > 0 && address.compare(letters, 3, "://") == 0)
        check(scheme == letters + 3, "schemeEnd of an address with a scheme");
    else if (address.find("://") == std::string::npos)
        check(scheme == std::min<std::size_t>(address.size(), 7), "schemeEnd without a scheme");
    check(isAbsoluteAddress(address) ==
              (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://")),
          "isAbsoluteAddress");

    const std::string site = siteOf(address);
    check(startsWith(address, site), "siteOf is no prefix");
    check(site.size() == address.size() || address[site.size()] == '/', "siteOf cut not at /");
    check(site.size() >= std::min(scheme, address.size()), "siteOf cuts into the scheme");
    check(site.find('/', scheme) == std::string::npos, "siteOf keeps a / after the scheme");

    // Both routines must return what follows the last slash, or the whole address when it has
    // none; "a/b/" gives an empty name.
    for (const std::string& name : {urlFileName(address), pathFileName(address)}) {
        check(endsWith(address, name), "file name is no suffix");
        check(name.find('/') == std::string::npos, "file name holds a /");
        // The first half also guards the index, which would wrap around when the name is the whole
        // address.
        check(name.size() == address.size() || address[address.size() - name.size() - 1] == '/',
              "file name not cut at the last /");
    }

    const std::string directory = pageDirectoryOf(address);
    std::string inPlace = address;
    pageDirectory(inPlace);
    check(inPlace == directory, "pageDirectory and pageDirectoryOf differ");
    // The query and the fragment go first and decide nothing.
    const std::string page = address.substr(0, address.find_first_of("?#"));
    check(directory.find_first_of("?#") == std::string::npos, "a directory keeps a ? or #");
    check(startsWith(page, directory), "pageDirectory is no prefix");
    const std::size_t lastSlash = page.rfind('/');
    const bool names = lastSlash != std::string::npos && lastSlash >= schemeEnd(page) &&
                       lastSlash + 1 < page.size();
    check((directory != page) == names, "pageDirectory cut a folder, or kept a last segment");
    if (directory != page)
        check(lastSlash == directory.size(), "pageDirectory cut not at the last /");

    const std::string extension = extensionOf(address);
    check(endsWith(address, extension), "extension is no suffix");
    check(extension.empty() == (address.find('.') == std::string::npos), "extension without .");
    if (!extension.empty())
        check(extension[0] == '.' && extension.find('.', 1) == std::string::npos,
              "extension not from the last .");
    const bool jpgOrGif = endsWithNoCase(address, ".jpg") || endsWithNoCase(address, ".gif");
    check(endsInPictureName(address) == jpgOrGif, "endsInPictureName");
    // The flag adds .jpeg, .jpe and .png to the two types accepted without it.
    check(endsInPictureName(address, true) ==
              (jpgOrGif || endsWithNoCase(address, ".jpeg") || endsWithNoCase(address, ".jpe") ||
               endsWithNoCase(address, ".png")),
          "endsInPictureName with more types");
}

// The path after the host, resolved by plain rewriting until it stands still.
std::string rewrittenPath(std::string path) {
    // Makes one rewrite per pass and then starts over, so the order of the tests is their
    // priority. Slashes and "/./" must be gone before a "/../" is resolved, or an empty or "."
    // segment would be removed in place of a real one: "/a//../b" must become "/b", not "/a/b".
    // The loop ends because a slash added at the end completes a step that a later pass removes.
    for (;;) {
        if (const std::size_t doubled = path.find("//"); doubled != std::string::npos) {
            path.erase(doubled, 1);
            continue;
        }
        if (const std::size_t dot = path.find("/./"); dot != std::string::npos) {
            // Takes two of the three characters, so one slash stays: "/a/./b" becomes "/a/b".
            path.erase(dot, 2);
            continue;
        }
        if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) {
            // With the slash added, the rules for steps inside the path handle the end as well:
            // "/a/." becomes "/a/./" and then "/a/".
            path += '/';
            continue;
        }
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) {
            path += '/';
            continue;
        }
        // The leftmost step is taken first, so the segment before it is never itself a "..":
        // "/a/b/../../c" becomes "/a/../c" and then "/c".
        const std::size_t step = path.find("/../");
        if (step == std::string::npos)
            return path;
        // Handled apart because step - 1 below would wrap around at 0.
        if (step == 0) {
            path.erase(0, 3); // at the host the step goes nowhere
            continue;
        }
        // The caller passes a path that begins with "/", so a slash before the step is always
        // found. In "/a/b/../c" step is 4 and before is 2; erasing 5 characters from 3 leaves
        // "/a/c".
        const std::size_t before = path.rfind('/', step - 1);
        path.erase(before + 1, step + 4 - (before + 1));
    }
}

void checkNormalize(const std::string& address) {
    std::string once = address;
    normalizeUrl(once);
    std::string twice = once;
    normalizeUrl(twice);
    check(twice == once, "normalizing twice differs from normalizing once");

    const std::size_t start = schemeEnd(address);
    const std::size_t hostEnd = address.find_first_of("/?#", start);
    if (hostEnd == std::string::npos || address[hostEnd] != '/') {
        check(once == address, "an address without a path changed");
        return;
    }
    std::size_t pathEnd = address.find_first_of("?#", hostEnd);
    if (pathEnd == std::string::npos)
        pathEnd = address.size();
    const std::string head = address.substr(0, hostEnd);
    const std::string tail = address.substr(pathEnd);
    check(startsWith(once, head + "/"), "the scheme or host changed, or the path left its root");
    check(schemeEnd(once) == start, "the scheme's end moved");
    check(endsWith(once, tail), "the query or fragment changed");
    // The prefix and suffix checks above come first because the path is cut out by the lengths of
    // head and tail.
    const std::string path = once.substr(head.size(), once.size() - head.size() - tail.size());
    check(path.find("//") == std::string::npos, "a doubled slash is left");
    check(path.find("/../") == std::string::npos, "a /../ step is left");
    check(path.find("/./") == std::string::npos, "a /./ step is left");
    check(path == rewrittenPath(address.substr(hostEnd, pathEnd - hostEnd)),
          "normalized path differs from the rewritten path");
}

void checkCollapse(const std::string& address) {
    std::string collapsed = address;
    collapseSlashes(collapsed);
    const std::size_t start = schemeEnd(address);
    std::size_t end = address.find_first_of("?#", start);
    if (end == std::string::npos)
        end = address.size();
    std::string expected = address.substr(0, start);
    for (std::size_t k = start; k < end; ++k)
        if (!(address[k] == '/' && k > start && address[k - 1] == '/'))
            expected += address[k];
    expected += address.substr(end);
    check(collapsed == expected, "collapseSlashes is not every run of slashes made one");
    std::string again = collapsed;
    collapseSlashes(again);
    check(again == collapsed, "collapsing twice differs from collapsing once");
}

// Controls, the space, DEL and every byte above ASCII count as unsafe. "%" does not, which is why
// encoding an encoded address changes nothing. The cast keeps high bytes from comparing as
// negative where char is signed.
bool unsafeByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7F;
}

void checkEncode(const std::string& address) {
    std::string encoded = address;
    percentEncodeUnsafe(encoded);
    // Read back: every "%XX" the routine wrote is one unsafe byte; the rest is as it was.
    std::string back;
    std::size_t unsafe = 0;
    // Two cursors run side by side: k moves one byte through the address, from moves one or three
    // through the encoding. For "a b" and "a%20b", from goes 0, 1, 4.
    for (std::size_t k = 0, from = 0; k < address.size(); ++k) {
        if (!unsafeByte(address[k])) {
            // If the encoding is too short, from stands at its end, where a string reads as a null
            // byte; no safe byte is null, so the check fails there.
            check(encoded[from] == address[k], "a safe byte changed");
            back += encoded[from++];
            continue;
        }
        ++unsafe;
        check(from + 3 <= encoded.size() && encoded[from] == '%', "an unsafe byte not encoded");
        // The digits are checked before stoi sees them, since it throws on text that is no number.
        const std::string hex = encoded.substr(from + 1, 2);
        for (const char h : hex)
            check((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F'), "not upper-case hex");
        back += static_cast<char>(std::stoi(hex, nullptr, 16));
        from += 3;
    }
    check(back == address, "the encoding does not read back");
    // Also catches bytes added after the last one the loop looked at.
    check(encoded.size() == address.size() + 2 * unsafe, "encoded more than the unsafe bytes");
    for (const char c : encoded)
        check(!unsafeByte(c), "an unsafe byte is left");
    std::string again = encoded;
    percentEncodeUnsafe(again);
    check(again == encoded, "encoding twice differs from encoding once");
}

// Decodes by reading each reference whole (name or digits up to its ";") and only then
// deciding what it is.
std::string plainDecode(const std::string& text) {
    // Names match by exact case: "AMP" is listed and "Amp" is not. The no-break space is two bytes
    // of UTF-8.
    static const std::pair<const char*, const char*> names[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
        {"nbsp", "\xC2\xA0"}, {"AMP", "&"}, {"LT", "<"}, {"GT", ">"}, {"QUOT", "\""}};
    std::string out;
    for (std::size_t k = 0; k < text.size();) {
        // Takes the next ";" however far off, even past another "&". In "&x&amp;" the first "&"
        // gets the unknown name "x&amp" and is copied alone; the second then decodes, giving
        // "&x&".
        const std::size_t semicolon = text[k] == '&' ? text.find(';', k) : std::string::npos;
        if (semicolon == std::string::npos) {
            out += text[k++];
            continue;
        }
        const std::string inner = text.substr(k + 1, semicolon - k - 1);
        std::string decoded;
        for (const auto& [name, value] : names)
            if (inner == name)
                decoded = value;
        if (inner.size() >= 2 && inner[0] == '#') {
            const bool hex = inner[1] == 'x' || inner[1] == 'X';
            std::string digits = inner.substr(hex ? 2 : 1);
            const bool allDigits =
                !digits.empty() &&
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                    std::string::npos;
            // Leading zeros do not count towards the length limit. When all digits are zeros
            // nothing is left, so "&#0;" stays as written.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
            // Seven digits are enough for the largest code point, 1114111 or 10FFFF, and few
            // enough that stoul cannot overflow.
            if (allDigits && !digits.empty() && digits.size() <= 7) {
                const unsigned long c = std::stoul(digits, nullptr, hex ? 16 : 10);
                // Surrogates and numbers past the last code point are no characters, so those
                // references stay as text.
                if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                    if (c < 0x80) {
                        decoded = std::string(1, static_cast<char>(c));
                    } else if (c < 0x800) {
                        decoded = {static_cast<char>(0xC0 | (c >> 6)),
                                   static_cast<char>(0x80 | (c & 0x3F))};
                    } else if (c < 0x10000) {
                        // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
                        decoded = {static_cast<char>(0xE0 | (c >> 12)),
                                   static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                   static_cast<char>(0x80 | (c & 0x3F))};
                    } else {
                        decoded = {static_cast<char>(0xF0 | (c >> 18)),
                                   static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                                   static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                   static_cast<char>(0x80 | (c & 0x3F))};
                    }
                }
            }
        }
        // Empty means no reference was recognized. Only the "&" is copied, so what follows is
        // still searched.
        if (decoded.empty()) {
            out += text[k++];
            continue;
        }
        out += decoded;
        // Goes on after the ";", so decoded text is not decoded again: "&amp;lt;" gives "&lt;".
        k = semicolon + 1;
    }
    return out;
}

// Unlike isspace, leaves out the vertical tab and does not depend on the locale.
bool htmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void checkValue(const std::string& text) {
    const std::string decoded = decodeCharacterReferences(text);
    check(decoded == plainDecode(text), "references decoded unlike the plain decoder");
    check(decoded.size() <= text.size(), "decoding made the text longer");
    if (text.find('&') == std::string::npos)
        check(decoded == text, "a text without & changed");

    const std::string_view trimmed = trimHtmlWhiteSpace(text);
    check(trimmed.empty() || (!htmlSpace(trimmed.front()) && !htmlSpace(trimmed.back())),
          "white space left around the text");
    const std::size_t lead = text.find_first_not_of(" \t\n\r\f");
    check(trimmed == (lead == std::string::npos
                          ? std::string()
                          : text.substr(lead, text.find_last_not_of(" \t\n\r\f") - lead + 1)),
          "trimmed more or less than the white space around");
    // The order shows when white space is written as a reference: "&#32;a" decodes to " a" and
    // must come out as "a".
    check(attributeValue(text) == std::string(trimHtmlWhiteSpace(decoded)),
          "attributeValue is not decode then trim");

    // The largest candidate is one of its addresses: a run of non-space characters of the
    // text, not ending in a comma, that the test accepted; and with every candidate accepted
    // there is one whenever the text holds a candidate without descriptors.
    std::size_t asked = 0;
    const std::string largest = largestSrcsetCandidate(text, [&asked](const std::string& url) {
        ++asked;
        check(!url.empty() && url.back() != ',', "a candidate address ends in a comma");
        for (const char c : url)
            check(!htmlSpace(c), "a candidate address holds white space");
        return true;
    });
    if (!largest.empty())
        check(text.find(largest) != std::string::npos, "the largest candidate is not in the text");
    // The test accepts every address, so an empty result is right only if it was never asked.
    check(largest.empty() == (asked == 0), "candidates offered but none chosen");
    check(largestSrcsetCandidate(text, [](const std::string&) { return false; }).empty(),
          "a candidate chosen that was refused");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The byte gives starts from -8 to 247.
    const long from = static_cast<long>(data[0]) - 8;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    // Without a newline the whole rest is the address and the part is empty. The address itself
    // never holds a raw newline; the part may, since only the first one splits.
    const std::string address = rest.substr(0, newline);
    const std::string part = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    checkFind(address, part, from);
    checkAffixes(address, part);
    checkCuts(address);
    checkNormalize(address);
    checkCollapse(address);
    checkEncode(address);
    checkValue(address);
    return 0;
}
