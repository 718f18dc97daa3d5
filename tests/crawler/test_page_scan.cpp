// The page scanner over text: what it yields, in which order, for a page and its base address.
#include "page_scan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failures: one item per line, as the walk would log it.
static void PrintTo(const PageItem& item, std::ostream* os) {
    switch (item.kind) {
    case PageItem::Kind::Image:
        *os << "image " << item.address;
        break;
    case PageItem::Kind::NoMoreImages:
        *os << "no more images";
        break;
    case PageItem::Kind::Link:
        *os << "link " << item.address;
        break;
    case PageItem::Kind::Frame:
        *os << "frame " << item.address;
        break;
    case PageItem::Kind::Malformed:
        *os << "malformed " << item.text;
        break;
    }
}

namespace {

using Items = std::vector<PageItem>;

PageItem image(const char* address) {
    return {PageItem::Kind::Image, address, {}};
}
PageItem link(const char* address) {
    return {PageItem::Kind::Link, address, {}};
}
PageItem frame(const char* address) {
    return {PageItem::Kind::Frame, address, {}};
}
PageItem bad(const char* text) {
    return {PageItem::Kind::Malformed, {}, text};
}
const PageItem noMore{PageItem::Kind::NoMoreImages, {}, {}};

const char* const imgNoSrc = "Error:  malformed <IMG SRC=\"...\">, missing SRC";
const char* const imgNoEquals = "Error:  malformed <IMG SRC=\"...\">, missing =";
const char* const imgNoQuote = "Error:  malformed <IMG SRC=\"...\">, missing first \"";
const char* const hrefNoEquals = "Error:  malformed HREF=\"...\", missing =";
const char* const hrefNoQuote = "Error:  malformed HREF=\"...\", missing first \"";
const char* const frameNoSrc = "Error:  malformed <FRAME SRC=\"...\">, missing SRC";
const char* const frameNoEquals = "Error:  malformed <FRAME SRC=\"...\">, missing =";
const char* const frameNoQuote = "Error:  malformed <FRAME SRC=\"...\">, missing first \"";

// The base of a page at http://h/d/p.html.
const char* const dir = "http://h/d";

Items scanAll(const std::string& text, const std::string& base) {
    PageScan scan(text, base);
    Items items;
    PageItem item;
    while (scan.next(item))
        items.push_back(item);
    EXPECT_FALSE(scan.next(item)) << "a finished scan stays finished";
    return items;
}

struct ScanCase {
    const char* name;
    std::string page;
    const char* base;
    Items expected;
};

TEST(PageScan, Markers) {
    const ScanCase cases[] = {
        {"empty page", "", dir, {noMore}},
        {"passes in their order, each in text order",
         "<A HREF=\"1.html\"><FRAME SRC=\"f.html\"><IMG SRC=\"i.gif\"><A HREF=\"2.html\">"
         "<IMG SRC=\"j.jpg\">",
         dir,
         {image("http://h/d/i.gif"), image("http://h/d/j.jpg"), noMore,
          link("http://h/d/1.html"), link("http://h/d/2.html"), frame("http://h/d/f.html")}},
        {"markers in any case",
         "<iMg SrC=\"m.GIF\"><a hReF=\"x.html\"><fRaMe sRc=\"f.html\">",
         dir,
         {image("http://h/d/m.GIF"), noMore, link("http://h/d/x.html"),
          frame("http://h/d/f.html")}},
        {"SRC found inside LOWSRC, the real SRC never reached",
         "<IMG LOWSRC=\"low.gif\" SRC=\"hi.gif\">",
         dir,
         {image("http://h/d/low.gif"), noMore}},
        {"SRC found inside DYNSRC, whose clip is no picture",
         "<IMG DYNSRC=\"clip.avi\" SRC=\"p.jpg\">",
         dir,
         {noMore}},
        {"HREF in LINK, BASE and AREA too",
         "<LINK HREF=\"s.css\"><BASE href=\"http://o/\"><AREA HREF=\"/m\">",
         dir,
         {noMore, link("http://h/d/s.css"), link("http://o/"), link("http://h/m")}},
        {"unquoted value takes the first quote of a later tag",
         "<IMG SRC=a.gif><A HREF=\"b.gif\">",
         dir,
         {image("http://h/d/b.gif"), noMore, link("http://h/d/b.gif")}},
        {"a picture with a query is no picture", "<IMG SRC=\"x.gif?v=1\">", dir, {noMore}},
        {"only .jpg and .gif are pictures",
         "<IMG SRC=\"a.png\"><IMG SRC=\"b.jpeg\"><IMG SRC=\"c.JPG\">",
         dir,
         {image("http://h/d/c.JPG"), noMore}},
        {"an http value is kept exactly as written",
         "<IMG SRC=\"HTTP://o//a/../b.gif\"><A HREF=\"Https://o//x/../y\">"
         "<A HREF=\"httpish.html\">",
         dir,
         {image("HTTP://o//a/../b.gif"), noMore, link("Https://o//x/../y"),
          link("httpish.html")}},
        {"relative pictures are normalized, never above the host",
         "<IMG SRC=\"a//b/../c.jpg\"><IMG SRC=\"/p/../q.gif\"><IMG SRC=\"../../../../u.gif\">",
         dir,
         {image("http://h/d/a/c.jpg"), image("http://h/q.gif"), image("http://h/u.gif"),
          noMore}},
        {"root-relative links, short ones too",
         "<A HREF=\"/\"><A HREF=\"/a\"><A HREF=\"/ab\"><A HREF=\"/abc/\"><A HREF=\"\">",
         dir,
         {noMore, link("http://h/"), link("http://h/a"), link("http://h/ab"),
          link("http://h/abc/"), link("http://h/d/")}},
        {"a base without a directory",
         "<IMG SRC=\"/x.gif\"><IMG SRC=\"y.gif\"><FRAME SRC=\"/f.html\">",
         "http://h",
         {image("http://h/x.gif"), image("http://h/y.gif"), noMore, frame("http://h/f.html")}},
        {"FRAMESET is no frame, nor FRAME before a tab or a newline",
         "<FRAMESET SRC=\"s.html\"><FRAME\tSRC=\"t.html\"><FRAME\nSRC=\"n.html\">",
         dir,
         {noMore}},
        {"mailto skipped for links in any case, not for frames",
         "<A HREF=\"Mailto:x@y\"><A HREF=\"MAILTOz\"><A HREF=\"k.html\">"
         "<FRAME SRC=\"mailto:x@y\">",
         dir,
         {noMore, link("http://h/d/k.html"), frame("http://h/d/mailto:x@y")}},
        {"a value without its closing quote runs to the end",
         "<A HREF=\"y.html\"><IMG SRC=\"tail.gif",
         dir,
         {image("http://h/d/tail.gif"), noMore, link("http://h/d/y.html")}},
        {"a zero byte ends the text",
         std::string("<A HREF=\"a.html\">\0<IMG SRC=\"z.gif\"><A HREF=\"b.html\">", 52),
         dir,
         {noMore, link("http://h/d/a.html")}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
}

TEST(PageScan, MalformedMarkers) {
    const ScanCase cases[] = {
        {"img without SRC", "<IMG ALT=\"x\">", dir, {bad(imgNoSrc), noMore}},
        {"img SRC without =", "<IMG SRC x.gif>", dir, {bad(imgNoEquals), noMore}},
        {"img without opening quote", "<IMG SRC=x.gif>", dir, {bad(imgNoQuote), noMore}},
        {"single quotes are no quotes", "<img src='x.gif'>", dir, {bad(imgNoQuote), noMore}},
        {"href without =", "<A HREF>x</A>", dir, {noMore, bad(hrefNoEquals)}},
        {"href without opening quote", "<A HREF=x.html>", dir, {noMore, bad(hrefNoQuote)}},
        {"frame without SRC", "<FRAME NAME=\"f\">", dir, {noMore, bad(frameNoSrc)}},
        {"frame SRC without =", "<FRAME SRC f.html>", dir, {noMore, bad(frameNoEquals)}},
        {"frame without opening quote", "<FRAME SRC=f.html>", dir, {noMore, bad(frameNoQuote)}},
        {"every IMG without SRC after it is told once, and the pass goes on",
         "<IMG SRC=\"a.gif\"><IMG><IMG ALT>",
         dir,
         {image("http://h/d/a.gif"), bad(imgNoSrc), bad(imgNoSrc), noMore}},
        {"a marker missing after the end still counts before it",
         "<FRAME SRC=\"f.html\"><IMG ALT><A HREF>",
         dir,
         {bad(imgNoSrc), noMore, bad(hrefNoEquals), frame("http://h/d/f.html")}},
        {"an = missing late in one pass is still found early in the next",
         "<A HREF=\"x\"><IMG SRC>",
         dir,
         {bad(imgNoEquals), noMore, link("http://h/d/x")}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
}

// A page made of nothing but broken markers: every occurrence is told, once and in order.
TEST(PageScan, PageOfManyBrokenMarkers) {
    const int n = 5000;
    std::string page;
    for (int i = 0; i < n; ++i)
        page += "<A HREF";
    for (int i = 0; i < n; ++i)
        page += "<IMG>";
    Items expected(n, bad(imgNoSrc));
    expected.push_back(noMore);
    expected.insert(expected.end(), n, bad(hrefNoEquals));
    EXPECT_EQ(scanAll(page, dir), expected);
}

} // namespace
