// Runs the page scanner to its end over any text and checks what holds for every page: the
// input's first line is the base address, the rest the page text.
//
// Beside the scanner runs a plain scan of the same passes that searches the text afresh for
// every part: the scanner remembers where a search already failed, and that must change none
// of the items. The addresses are checked against the values they came from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "page_scan.h"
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
    std::string value; // the quoted value, or the malformed text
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
                found.push_back({true, missingTexts[k]});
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
        found.push_back({false, text.substr(static_cast<std::size_t>(past),
                                            close - static_cast<std::size_t>(past))});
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

std::vector<PageItem> scanAll(const std::string& text, const std::string& base,
                              std::size_t bound) {
    PageScan scan(text, base);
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

// The address an Image, Link or Frame item hands on, against the value it was written with.
void checkAddress(const std::string& address, const std::string& value, const std::string& base,
                  bool picture) {
    check(!address.empty(), "an item without its address");
    if (startsWithNoCase(value, "http")) {
        check(address == value, "an http value is not kept as written");
        return;
    }
    std::string again = address;
    normalizeUrl(again);
    check(again == address, "a joined address is not normalized");
    // The scanner drops a fragment on the base.
    const std::string site = siteOf(withoutFragment(base));
    if (isAbsoluteAddress(base))
        check(address.compare(0, site.size(), site) == 0,
              "a relative value leaves the base's site");
    // Normalizing keeps everything from the path's last "/" on, so the name survives the join.
    if (picture)
        check(endsInPictureName(withoutFragment(address)), "a picture address lost its picture name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string base = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string page = newline == std::string::npos ? input : input.substr(newline + 1);
    // The text ends at its first zero byte.
    const std::string text = page.substr(0, page.find('\0'));

    const std::size_t bound =
        occurrences(text, "<IMG") + occurrences(text, "HREF") + occurrences(text, "<FRAME ") + 1;
    const std::vector<PageItem> items = scanAll(page, base, bound);

    // The expected order: pictures, NoMoreImages, links, frames.
    struct Expected {
        PageItem::Kind kind;
        Found found;
    };
    std::vector<Expected> expected;
    for (Found& f : plainPass(text, "<IMG", {"SRC", "=", "\""}, imgMissing))
        if (f.malformed || endsInPictureName(withoutFragment(f.value)))
            expected.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Image, f});
    expected.push_back({PageItem::Kind::NoMoreImages, {}});
    for (Found& f : plainPass(text, "HREF", {"=", "\""}, hrefMissing))
        if (f.malformed || !startsWithNoCase(f.value, "mailto"))
            expected.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Link, f});
    for (Found& f : plainPass(text, "<FRAME ", {"SRC", "=", "\""}, frameMissing))
        expected.push_back({f.malformed ? PageItem::Kind::Malformed : PageItem::Kind::Frame, f});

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
                         item.kind == PageItem::Kind::Image);
            break;
        }
    }

    // What follows the first zero byte changes nothing.
    if (text.size() != page.size())
        check(scanAll(text, base, bound) == items, "text after a zero byte changes the items");
    return 0;
}
