// What the scanner tests share: items written as the walk would log them, shorthands for
// them, and a whole scan.
#pragma once

#include "page_scan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failures: one item per line, as the walk would log it.
inline void PrintTo(const PageItem& item, std::ostream* os) {
    switch (item.kind) {
    case PageItem::Kind::Image:
        *os << "image " << item.address;
        break;
    case PageItem::Kind::NoMoreImages:
        *os << "no more images";
        break;
    case PageItem::Kind::Link:
        *os << (item.stylesheet ? "stylesheet " : "link ") << item.address;
        break;
    case PageItem::Kind::Frame:
        *os << "frame " << item.address;
        break;
    case PageItem::Kind::Malformed:
        *os << "malformed " << item.text;
        break;
    }
}

namespace scan_items {

using Items = std::vector<PageItem>;

inline PageItem image(const char* address) {
    return {PageItem::Kind::Image, address, {}};
}
inline PageItem link(const char* address) {
    return {PageItem::Kind::Link, address, {}};
}
inline PageItem sheet(const char* address) {
    return {PageItem::Kind::Link, address, {}, true};
}
inline PageItem frame(const char* address) {
    return {PageItem::Kind::Frame, address, {}};
}
inline PageItem bad(const char* text) {
    return {PageItem::Kind::Malformed, {}, text};
}
inline const PageItem noMore{PageItem::Kind::NoMoreImages, {}, {}};

// The base of a page at http://h/d/p.html.
inline const char* const dir = "http://h/d";

inline Items scanAll(const std::string& text, const std::string& base, ScanOptions options = {},
                     ScanText what = ScanText::Page) {
    PageScan scan(text, base, options, what);
    Items items;
    PageItem item;
    while (scan.next(item))
        items.push_back(item);
    EXPECT_FALSE(scan.next(item)) << "a finished scan stays finished";
    return items;
}

inline std::string repeated(const std::string& part, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + part.size());
    while (s.size() < bytes)
        s += part;
    return s;
}

} // namespace scan_items
