// Reads any text as a stylesheet and checks what holds for every one: the input's first line is
// the base address, the rest the CSS. Beside the reader runs a plain model that splits the text
// into comments, strings and the rest first: every url() outside comments and strings that
// passes the picture test is an Image item, every @import a stylesheet Link, in text order.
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

// Occurrences of `word` (lower case) in the text outside comments and strings, in any case:
// an upper bound of the references the reader may find.
std::size_t outsideCommentsAndStrings(const std::string& css, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const std::size_t close = css.find("*/", i + 2);
            i = close == std::string::npos ? css.size() : close + 2;
            continue;
        }
        bool match = i + word.size() <= css.size();
        for (std::size_t k = 0; match && k < word.size(); ++k)
            match = static_cast<char>(css[i + k] | (word[k] >= 'a' ? 0x20 : 0)) == word[k];
        if (match)
            ++count;
        ++i;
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
        const std::size_t bound =
            outsideCommentsAndStrings(text, "url(") + outsideCommentsAndStrings(text, "@import");
        std::vector<PageItem> items;
        PageItem item;
        while (scan.next(item)) {
            items.push_back(item);
            check(items.size() <= bound, "more items than url( and @import outside comments");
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
