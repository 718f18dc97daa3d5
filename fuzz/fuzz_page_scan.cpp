// Runs the page scanner to its end over any text and checks what holds for every page: the
// input's first line is the base address, the rest the page text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_scan.h"
#include "url_helpers.h"

namespace {

const char* const malformedTexts[] = {
    "Error:  malformed <IMG SRC=\"...\">, missing SRC",
    "Error:  malformed <IMG SRC=\"...\">, missing =",
    "Error:  malformed <IMG SRC=\"...\">, missing first \"",
    "Error:  malformed HREF=\"...\", missing =",
    "Error:  malformed HREF=\"...\", missing first \"",
    "Error:  malformed <FRAME SRC=\"...\">, missing SRC",
    "Error:  malformed <FRAME SRC=\"...\">, missing =",
    "Error:  malformed <FRAME SRC=\"...\">, missing first \"",
};

void check(bool holds) {
    if (!holds)
        std::abort();
}

// Which pass a malformed text belongs to: 0 pictures, 1 links, 2 frames; -1 for an unknown text.
int passOfMalformed(const std::string& text) {
    for (int k = 0; k < 8; ++k)
        if (text == malformedTexts[k])
            return k < 3 ? 0 : k < 5 ? 1 : 2;
    return -1;
}

std::vector<PageItem> scanAll(const std::string& text, const std::string& base) {
    // Each item stands for one marker occurrence ("<IMG", "HREF", "<FRAME "; none of them can
    // overlap itself) past which the scan moves before it looks again, plus NoMoreImages: so a
    // page of n characters yields at most n/4 + n/4 + n/7 + 1 items. More means a loop.
    const std::size_t end = text.find('\0');
    const std::size_t length = end == std::string::npos ? text.size() : end;
    PageScan scan(text, base);
    std::vector<PageItem> items;
    PageItem item;
    while (scan.next(item)) {
        items.push_back(item);
        check(items.size() <= length + 1);
    }
    check(!scan.next(item));
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string base = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string text = newline == std::string::npos ? input : input.substr(newline + 1);

    const std::vector<PageItem> items = scanAll(text, base);

    // Pass order: pictures, one NoMoreImages, links, frames; malformed markers in their pass.
    int pass = 0;
    int noMore = 0;
    for (const PageItem& item : items) {
        int itemPass = 0;
        switch (item.kind) {
        case PageItem::Kind::Image:
            itemPass = 0;
            break;
        case PageItem::Kind::NoMoreImages:
            ++noMore;
            itemPass = 1;
            break;
        case PageItem::Kind::Link:
            itemPass = 1;
            break;
        case PageItem::Kind::Frame:
            itemPass = 2;
            break;
        case PageItem::Kind::Malformed:
            itemPass = passOfMalformed(item.text);
            check(itemPass >= 0);
            break;
        }
        check(itemPass >= pass);
        check((itemPass == 0) == (noMore == 0));
        pass = itemPass;

        // Malformed items carry their text, the others an address or nothing.
        check(item.kind == PageItem::Kind::Malformed ? !item.text.empty() : item.text.empty());
        const bool fetches = item.kind == PageItem::Kind::Image ||
                             item.kind == PageItem::Kind::Link ||
                             item.kind == PageItem::Kind::Frame;
        check(fetches != item.address.empty());
        // A relative value is joined to the base (or its site), whose first four characters the
        // join and the normalizing keep; any other begins with "http" itself.
        if (fetches && startsWithNoCase(base, "http"))
            check(startsWithNoCase(item.address, "http"));
        // Normalizing keeps everything from the path's last "/" on, so the picture name
        // survives the join.
        if (item.kind == PageItem::Kind::Image)
            check(endsInPictureName(item.address));
    }
    check(noMore == 1);

    // The text ends at its first zero byte: what follows it changes nothing.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        check(scanAll(text.substr(0, zero), base) == items);
    return 0;
}
