// Runs the page scanner to its end over any text and checks what holds for every page: the
// input's first line is the base address, the rest the page text. Each input is scanned as
// text three times (IMG SRC only, with the wider picture sources, and with those and more
// picture types) and as markup twice (without and with both).
//
// Beside the scanner runs a plain scan of the same passes that searches the text afresh for
// every part: the scanner remembers where a search already failed, and that must change none
// of the items. The wider picture sources are read beside it by an eager reader that splits
// the whole text into tags first and merges their pictures with the IMG SRC ones by position;
// the scanner pulls them one at a time from one place in the text. The addresses are checked
// against the values they came from: each value decoded and trimmed, resolved, normalized and
// percent-encoded, fit for a request line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "attribute_value.h"
#include "page_scan.h"
#include "srcset.h"
#include "url_helpers.h"

namespace {

const char* const imgMissing[] = {
    "Error:  malformed <IMG SRC=\"...\">, missing SRC",
    "Error:  malformed <IMG SRC=\"...\">, missing =",
    "Error:  malformed <IMG SRC=\"...\">, missing first \"",
};
const char* const hrefMissing[] = {
    "Error:  malformed HREF=\"...\", missing =",
    "Error:  malformed HREF=\"...\", missing first \"",
};
const char* const frameMissing[] = {
    "Error:  malformed <FRAME SRC=\"...\">, missing SRC",
    "Error:  malformed <FRAME SRC=\"...\">, missing =",
    "Error:  malformed <FRAME SRC=\"...\">, missing first \"",
};

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_page_scan: %s\n", what);
        std::abort();
    }
}

// What the plain scan finds at one marker: the quoted value, or the text of a malformed one.
struct Found {
    bool malformed = false;
    std::string value;  // the quoted value, or the malformed text
    std::size_t at = 0; // where the marker stands
    std::size_t valueAt = 0; // where the text of the value begins
};

// One pass: every occurrence of `marker` in text order, then each part after the one before
// it; the value runs from the opening quote to the next quote or the end. A marker missing a
// part is malformed, and the pass goes on just past the last part it found.
std::vector<Found> plainPass(const std::string& text, const char* marker,
                             const std::vector<const char*>& parts,
                             const char* const* missingTexts) {
    std::vector<Found> found;
    long at = 0;
    for (;;) {
        const long m = findNoCase(text, marker, at);
        if (m < 0)
            return found;
        long past = m + static_cast<long>(std::strlen(marker));
        bool complete = true;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const long p = findNoCase(text, parts[k], past);
            if (p < 0) {
                found.push_back({true, missingTexts[k], static_cast<std::size_t>(m)});
                complete = false;
                break;
            }
            past = p + static_cast<long>(std::strlen(parts[k]));
        }
        at = past;
        if (!complete)
            continue;
        std::size_t close = text.find('"', static_cast<std::size_t>(past));
        if (close == std::string::npos)
            close = text.size();
        found.push_back({false,
                         text.substr(static_cast<std::size_t>(past),
                                     close - static_cast<std::size_t>(past)),
                         static_cast<std::size_t>(m), static_cast<std::size_t>(past)});
        at = static_cast<long>(close);
    }
}

// Occurrences of a marker that cannot overlap itself.
std::size_t occurrences(const std::string& text, const char* marker) {
    std::size_t count = 0;
    for (long at = findNoCase(text, marker, 0); at >= 0;
         at = findNoCase(text, marker, at + static_cast<long>(std::strlen(marker))))
        ++count;
    return count;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A value that names nothing to fetch: empty, only a fragment, or of a scheme (a letter, then
// letters, digits, "+", "-", "." up to a ":") other than http and https.
bool leadsNowhereModel(const std::string& value) {
    if (value.empty() || value[0] == '#')
        return true;
    if (!isAsciiLetter(value[0]))
        return false;
    std::size_t i = 1;
    while (i < value.size() && (isAsciiLetter(value[i]) || (value[i] >= '0' && value[i] <= '9') ||
                                value[i] == '+' || value[i] == '-' || value[i] == '.'))
        ++i;
    if (i >= value.size() || value[i] != ':')
        return false;
    std::string scheme = value.substr(0, i);
    for (char& c : scheme)
        c = static_cast<char>(c | 0x20);
    return scheme != "http" && scheme != "https";
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The "url(...)" values between `from` and `end` of `css` (`lower` is the same text in lower
// case), each with where its "url(" stands.
std::vector<Found> cssUrls(const std::string& css, const std::string& lower, std::size_t from,
                           std::size_t end) {
    std::vector<Found> urls;
    for (std::size_t k = from;;) {
        const std::size_t u = lower.find("url(", k);
        if (u == std::string::npos || u + 4 > end)
            return urls;
        k = u + 4;
        if (u > 0) {
            const char before = lower[u - 1];
            if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9') ||
                before == '-' || before == '_' || static_cast<unsigned char>(before) >= 0x80)
                continue;
        }
        std::size_t p = k;
        while (p < end && isSpace(css[p]))
            ++p;
        char close = ')';
        if (p < end && (css[p] == '"' || css[p] == '\'')) {
            close = css[p];
            ++p;
        }
        std::size_t e = css.find(close, p);
        if (e == std::string::npos || e > end)
            e = end;
        k = e < end ? e + 1 : end;
        urls.push_back({false, std::string(trimHtmlWhiteSpace(css.substr(p, e - p))), u, p});
    }
}

struct Attribute {
    std::string name; // lower case
    bool hasValue = false;
    std::string raw;
    std::size_t at = 0;
    std::size_t valueAt = 0;
};

struct Tag {
    std::string name; // lower case
    std::vector<Attribute> attributes;
    std::size_t end = 0; // just past the tag
};

// The tag whose "<" is at `open`, read to its ">" or the end of the text.
Tag readTag(const std::string& text, std::size_t open) {
    const std::size_t n = text.size();
    Tag tag;
    std::size_t j = open + 1;
    while (j < n && !isSpace(text[j]) && text[j] != '/' && text[j] != '>')
        ++j;
    tag.name = lowered(text.substr(open + 1, j - open - 1));
    for (;;) {
        while (j < n && (isSpace(text[j]) || text[j] == '/'))
            ++j;
        if (j >= n)
            break;
        if (text[j] == '>') {
            ++j;
            break;
        }
        Attribute a;
        a.at = j;
        const std::size_t nameEnd = text.find_first_of(" \t\n\r\f/>=", j + 1);
        j = nameEnd == std::string::npos ? n : nameEnd;
        a.name = lowered(text.substr(a.at, j - a.at));
        std::size_t p = text.find_first_not_of(" \t\n\r\f", j);
        if (p != std::string::npos && text[p] == '=') {
            a.hasValue = true;
            p = text.find_first_not_of(" \t\n\r\f", p + 1);
            if (p == std::string::npos) {
                j = n;
                a.valueAt = n;
            } else if (text[p] == '"' || text[p] == '\'') {
                a.valueAt = p + 1;
                const std::size_t close = text.find(text[p], p + 1);
                a.raw = text.substr(p + 1, close == std::string::npos ? std::string::npos
                                                                       : close - p - 1);
                j = close == std::string::npos ? n : close + 1;
            } else {
                a.valueAt = p;
                const std::size_t e = text.find_first_of(" \t\n\r\f>", p);
                j = e == std::string::npos ? n : e;
                a.raw = text.substr(p, j - p);
            }
        }
        tag.attributes.push_back(a);
    }
    tag.end = j;
    return tag;
}

// The wider picture sources of the whole text, in text order, with where each stands.
std::vector<Found> widerSources(const std::string& text, bool more) {
    const auto picture = [more](const std::string& v) {
        return endsInPictureName(withoutFragment(v), more);
    };
    std::vector<Found> found;
    const std::string lower = lowered(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = text.find('<', i);
        if (open == std::string::npos)
            return found;
        if (text.compare(open, 4, "<!--") == 0) {
            const std::size_t close = text.find("-->", open + 2);
            i = close == std::string::npos ? n : close + 3;
            continue;
        }
        const char c = open + 1 < n ? text[open + 1] : ' ';
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            i = open + 1;
            continue;
        }
        const Tag tag = readTag(text, open);
        for (const Attribute& a : tag.attributes) {
            if (!a.hasValue)
                continue;
            if ((a.name == "srcset" && (tag.name == "img" || tag.name == "source")) ||
                a.name == "data-srcset") {
                const std::string v = largestSrcsetCandidate(decodeCharacterReferences(a.raw), picture);
                if (!v.empty())
                    found.push_back({false, v, a.at, a.valueAt});
            } else if (a.name == "data-src" || a.name == "data-original" || a.name == "background") {
                const std::string v = attributeValue(a.raw);
                if (picture(v))
                    found.push_back({false, v, a.at, a.valueAt});
            } else if (a.name == "style") {
                const std::string css = decodeCharacterReferences(a.raw);
                for (const Found& u : cssUrls(css, lowered(css), 0, css.size()))
                    if (picture(u.value))
                        found.push_back({false, u.value, a.at, a.valueAt});
            }
        }
        i = tag.end;
        if (tag.name == "script") {
            const std::size_t close = lower.find("</script", i);
            i = close == std::string::npos ? n : close;
        } else if (tag.name == "style") {
            const std::size_t close = lower.find("</style", i);
            const std::size_t end = close == std::string::npos ? n : close;
            for (const Found& u : cssUrls(text, lower, i, end))
                if (picture(u.value))
                    found.push_back(u);
            i = end;
        }
    }
}

std::vector<PageItem> scanAll(const std::string& text, const std::string& base,
                              ScanOptions options, std::size_t bound) {
    PageScan scan(text, base, options);
    std::vector<PageItem> items;
    PageItem item;
    while (scan.next(item)) {
        items.push_back(item);
        // Each item but NoMoreImages uses up a marker occurrence: more means a loop.
        check(items.size() <= bound, "more items than markers");
    }
    check(!scan.next(item), "a finished scan yields again");
    return items;
}

// What the walk is handed for a value (decoded and trimmed), resolved the way RFC 3986
// resolves it against a base that is a directory.
std::string expectedAddress(const std::string& value, const std::string& base) {
    std::string address;
    if (isAbsoluteAddress(value)) {
        address = value;
    } else if (value.size() >= 2 && value[0] == '/' && value[1] == '/') {
        // The base's scheme, when it is one an address of its own may have.
        std::string scheme = "http:";
        if (startsWithNoCase(base, "https://"))
            scheme = base.substr(0, 6);
        else if (startsWithNoCase(base, "http://"))
            scheme = base.substr(0, 5);
        address = scheme + value;
    } else if (!value.empty() && value[0] == '/') {
        address = siteOf(base) + value;
    } else {
        address = base + "/" + value;
    }
    // Encoded first: encoding never makes a "/" or ".", and what normalizing counts stays put.
    percentEncodeUnsafe(address);
    normalizeUrl(address);
    return address;
}

// The address an Image, Link or Frame item hands on, against the value it was written with.
void checkAddress(const std::string& address, const std::string& value, const std::string& base,
                  bool picture, bool more) {
    check(!address.empty(), "an item without its address");
    check(address == expectedAddress(value, base), "an address is not its value resolved");
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte > 0x20 && byte < 0x7F, "an address a request line cannot carry");
    }
    std::string again = address;
    normalizeUrl(again);
    check(again == address, "an address is not normalized");
    // The base is encoded with the value: a byte it should not hold is no way off its site.
    std::string site = siteOf(base);
    percentEncodeUnsafe(site);
    if (!isAbsoluteAddress(value) && value.compare(0, 2, "//") != 0 && isAbsoluteAddress(base))
        check(address.compare(0, site.size(), site) == 0, "a relative value leaves the base's site");
    // Normalizing keeps everything from the path's last "/" on, so the name survives the join.
    if (picture)
        check(endsInPictureName(withoutFragment(address), more),
              "a picture address lost its picture name");
}

std::size_t timesIn(const std::string& text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

void checkScan(const std::string& page, const std::string& text, const std::string& rawBase,
               ScanOptions options) {
    // The scanner drops the base's query and fragment.
    const std::string base = rawBase.substr(0, rawBase.find_first_of("?#"));
    const bool more = options.morePictureTypes;
    std::size_t bound =
        occurrences(text, "<IMG") + occurrences(text, "HREF") + occurrences(text, "<FRAME ") + 1;
    // A wider source is an attribute with a value, or one url() of a style.
    if (options.widerPictureSources)
        bound += timesIn(text, '=') + occurrences(text, "url(");
    const std::vector<PageItem> items = scanAll(page, rawBase, options, bound);

    // The expected order: pictures, NoMoreImages, links, frames.
    struct Expected {
        PageItem::Kind kind;
        Found found;
    };
    std::vector<Expected> pictures;
    for (Found& f : plainPass(text, "<IMG", {"SRC", "=", "\""}, imgMissing)) {
        if (!f.malformed)
            f.value = attributeValue(f.value);
        if (f.malformed ||
            (endsInPictureName(withoutFragment(f.value), more) && !leadsNowhereModel(f.value)))
            pictures.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Image, f});
    }
    // A wider source read from the very text an IMG SRC picture was taken from, to the same
    // address, is that picture again and not yielded.
    std::vector<Expected> wider;
    if (options.widerPictureSources)
        for (Found& f : widerSources(text, more)) {
            if (leadsNowhereModel(f.value))
                continue;
            bool taken = false;
            for (const Expected& p : pictures)
                taken = taken || (p.kind == PageItem::Kind::Image && p.found.valueAt == f.valueAt &&
                                  expectedAddress(p.found.value, base) ==
                                      expectedAddress(f.value, base));
            if (!taken)
                wider.push_back({PageItem::Kind::Image, f});
        }
    // Merged by position; of two at one place, the IMG SRC one first.
    std::vector<Expected> expected;
    std::merge(pictures.begin(), pictures.end(), wider.begin(), wider.end(),
               std::back_inserter(expected),
               [](const Expected& a, const Expected& b) { return a.found.at < b.found.at; });
    expected.push_back({PageItem::Kind::NoMoreImages, {}});
    for (Found& f : plainPass(text, "HREF", {"=", "\""}, hrefMissing)) {
        if (!f.malformed)
            f.value = attributeValue(f.value);
        if (f.malformed || !(startsWithNoCase(f.value, "mailto") || leadsNowhereModel(f.value)))
            expected.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Link, f});
    }
    for (Found& f : plainPass(text, "<FRAME ", {"SRC", "=", "\""}, frameMissing)) {
        if (!f.malformed)
            f.value = attributeValue(f.value);
        if (f.malformed || !leadsNowhereModel(f.value))
            expected.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Frame, f});
    }

    check(items.size() == expected.size(), "the scan and the plain scan differ in length");
    for (std::size_t k = 0; k < items.size(); ++k) {
        const PageItem& item = items[k];
        check(item.kind == expected[k].kind, "the scan and the plain scan differ in kind");
        switch (item.kind) {
        case PageItem::Kind::Malformed:
            check(item.text == expected[k].found.value, "a different malformed text");
            check(item.address.empty(), "a malformed item with an address");
            break;
        case PageItem::Kind::NoMoreImages:
            check(item.text.empty() && item.address.empty(), "NoMoreImages carries text");
            break;
        case PageItem::Kind::Image:
        case PageItem::Kind::Link:
        case PageItem::Kind::Frame:
            check(item.text.empty(), "a fetched item with a log text");
            checkAddress(item.address, expected[k].found.value, base,
                         item.kind == PageItem::Kind::Image, more);
            check(item.stylesheet == (item.kind == PageItem::Kind::Link &&
                                      namesStylesheet(item.address)),
                  "a link marked as a stylesheet by anything but its name");
            break;
        }
    }

    // What follows the first zero byte changes nothing.
    if (text.size() != page.size())
        check(scanAll(text, rawBase, options, bound) == items,
              "text after a zero byte changes the items");
}

// The page read as markup: no malformed items, one NoMoreImages between the pictures and the
// links, frames last, every address fit to hand on, and a cost linear in the text.
void checkMarkupScan(const std::string& page, const std::string& text, const std::string& rawBase,
                     bool wider, bool more) {
    const ScanOptions options{wider, more, true};
    const std::string base = rawBase.substr(0, rawBase.find_first_of("?#"));
    // An item is an attribute's value or one url() or @import of a style.
    const std::size_t bound = timesIn(text, '=') + occurrences(text, "url(") +
                              occurrences(text, "@import") + 1;
    PageScan scan(page, rawBase, options);
    std::vector<PageItem> items;
    PageItem item;
    int stage = 0; // 0 pictures, 1 links, 2 frames
    while (scan.next(item)) {
        items.push_back(item);
        check(items.size() <= bound, "more markup items than values");
        switch (item.kind) {
        case PageItem::Kind::Malformed:
            check(false, "markup reading reports malformed markers");
            break;
        case PageItem::Kind::NoMoreImages:
            check(stage == 0, "a second NoMoreImages");
            stage = 1;
            break;
        case PageItem::Kind::Image:
            check(stage == 0, "a picture after NoMoreImages");
            check(endsInPictureName(withoutFragment(item.address), more), "a picture that is none");
            break;
        case PageItem::Kind::Link:
            check(stage == 1, "a link outside the link pass");
            break;
        case PageItem::Kind::Frame:
            check(stage >= 1, "a frame before NoMoreImages");
            stage = 2;
            break;
        }
        if (!item.address.empty()) {
            for (const char c : item.address) {
                const auto byte = static_cast<unsigned char>(c);
                check(byte > 0x20 && byte < 0x7F, "a markup address a request line cannot carry");
            }
            std::string again = item.address;
            normalizeUrl(again);
            check(again == item.address, "a markup address is not normalized");
        }
    }
    check(stage >= 1, "the markup scan ended without NoMoreImages");
    check(!scan.next(item), "a finished markup scan yields again");
    check(scan.work() <= 16 * (text.size() + base.size()) + 64 * 1024, "markup reading not linear");
    if (text.size() != page.size()) {
        PageScan again(text, rawBase, options);
        std::vector<PageItem> second;
        while (again.next(item))
            second.push_back(item);
        check(second == items, "text after a zero byte changes the markup items");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string base = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string page = newline == std::string::npos ? input : input.substr(newline + 1);
    // The text ends at its first zero byte.
    const std::string text = page.substr(0, page.find('\0'));

    checkScan(page, text, base, {false, false});
    checkScan(page, text, base, {true, false});
    checkScan(page, text, base, {true, true});
    checkMarkupScan(page, text, base, false, false);
    checkMarkupScan(page, text, base, true, true);
    return 0;
}
