// Reads any text as a stylesheet and checks what holds for every one: the input's first line is
// the base address, the rest the CSS. Every item is a picture (an Image whose address passes
// the picture test) or an import (a stylesheet Link), each on a "url(" or "@import" of its
// own; every address is fit for a request line and normalized; the reading is linear.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_scan.h"
#include "url_helpers.h"

namespace {
void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_stylesheet: %s\n", what);
        std::abort();
    }
}

// Occurrences of `word` (lower case) in the text, in any case: every item the reader gives
// stands on one of its own.
std::size_t occurrences(const std::string& css, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + word.size() <= css.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; match && k < word.size(); ++k) {
            char c = css[i + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            match = c == word[k];
        }
        if (match)
            ++count;
    }
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string base = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string css = newline == std::string::npos ? input : input.substr(newline + 1);
    const std::string text = css.substr(0, css.find('\0'));
    for (const bool more : {false, true}) {
        PageScan scan(css, base, ScanOptions{true, more, false}, ScanText::Stylesheet);
        const std::size_t bound = occurrences(text, "url(") + occurrences(text, "@import");
        std::vector<PageItem> items;
        PageItem item;
        while (scan.next(item)) {
            items.push_back(item);
            check(items.size() <= bound, "more items than url( and @import");
            check(item.kind == PageItem::Kind::Image || item.kind == PageItem::Kind::Link,
                  "a stylesheet item of another kind");
            check(item.stylesheet == (item.kind == PageItem::Kind::Link),
                  "an import not marked as a stylesheet");
            if (item.kind == PageItem::Kind::Image)
                check(endsInPictureName(withoutFragment(item.address), more), "a picture that is none");
            for (const char c : item.address) {
                const auto byte = static_cast<unsigned char>(c);
                check(byte > 0x20 && byte < 0x7F, "an address a request line cannot carry");
            }
            std::string again = item.address;
            normalizeUrl(again);
            check(again == item.address, "an address is not normalized");
        }
        check(!scan.next(item), "a finished scan yields again");
        check(scan.work() <= 4 * text.size() + 64, "the reading is not linear");
    }
    return 0;
}
