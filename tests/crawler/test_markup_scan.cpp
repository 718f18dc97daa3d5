// Pages read as markup, and stylesheets: what they yield, in which order.
#include "page_scan.h"
#include "scan_items.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace scan_items;

// The three flags are, in order, the wider sources (srcset, data-src, CSS), the extra picture
// types such as .png, and reading as markup. They are positional, so a reordering in ScanOptions
// would silently change what each test here covers.
const ScanOptions asText{true, false, false};
const ScanOptions asMarkup{true, false, true};
// Differs from asMarkup only in the first flag, so a difference between their results comes from
// the wider sources alone.
const ScanOptions markupImgSrcOnly{false, false, true};

// One input and the exact list it must yield. The name goes only into the failure message.
struct Case {
    const char* name;
    std::string page;
    // Compared whole, so order and repeats count. For a page, noMore ends the pictures and must be
    // listed even when there are none; a stylesheet's list has no such mark.
    Items expected;
};

// On well-formed markup with double-quoted values both readings give the same items in the
// same order.
TEST(MarkupScan, WellFormedPagesReadAsTextAndAsMarkupAlike) {
    const Case cases[] = {
        {"a page of pictures, links and frames",
         "<!DOCTYPE html><html><head><title>T</title>"
         "<link rel=\"stylesheet\" href=\"s.css\"></head><body>"
         "<p><a href=\"one.html\"><img src=\"a.gif\" alt=\"A\"></a></p>"
         "<img class=\"x\" src=\"/root.jpg\"><area href=\"map.html\">"
         "<frameset><frame src=\"f.html\"><frame name=\"n\" src=\"g.html\"></frameset>"
         "<a href=\"http://o/other.html\">o</a></body></html>",
         {image("http://h/d/a.gif"), image("http://h/root.jpg"), noMore, sheet("http://h/d/s.css"),
          link("http://h/d/one.html"), link("http://h/d/map.html"), link("http://o/other.html"),
          frame("http://h/d/f.html"), frame("http://h/d/g.html")}},
        {"references and blanks in values",
         "<img src=\" x&amp;y.gif \"><a href=\"q.php?a=1&amp;b=2\">",
         {image("http://h/d/x&y.gif"), noMore, link("http://h/d/q.php?a=1&b=2")}},
        {"wider sources in attribute order after the tag's own",
         "<img src=\"a.jpg\" srcset=\"a2.jpg 2x\"><div style=\"background: url(bg.gif)\"></div>"
         "<div data-src=\"lazy.jpg\"></div><style>p { background: url(p.gif) }</style>",
         {image("http://h/d/a.jpg"), image("http://h/d/a2.jpg"), image("http://h/d/bg.gif"),
          image("http://h/d/lazy.jpg"), image("http://h/d/p.gif"), noMore}},
        {"links that lead nowhere, both ways",
         "<a href=\"#top\"><a href=\"\"><a href=\"mailto:a@b\"><a href=\"javascript:x()\">"
         "<link rel=\"canonical\" href=\"file:///usr/x.html\"><a href=\"k.html\">",
         {noMore, link("http://h/d/k.html")}},
    };
    // Both readings are held to the same list, and the label in the message tells which of them
    // went astray.
    for (const Case& c : cases) {
        EXPECT_EQ(scanAll(c.page, dir, asText), c.expected) << c.name << " (text)";
        EXPECT_EQ(scanAll(c.page, dir, asMarkup), c.expected) << c.name << " (markup)";
    }
}

// What only markup reading gets right: values come from tags' attributes, quoted either way or
// not, and from nothing else.
TEST(MarkupScan, ValuesComeOnlyFromTheirAttributes) {
    const Case cases[] = {
        {"any quotes, or none",
         "<img src='p1.gif'> <img src=p2.gif> <a href='b.html'> <a href=a.html>",
         {image("http://h/d/p1.gif"), image("http://h/d/p2.gif"), noMore, link("http://h/d/b.html"),
          link("http://h/d/a.html")}},
        {"nothing from scripts, comments, text or other attributes",
         "<script>$(\"a[href^='#']\"); var s = '<img src=\"s.gif\">';</script>"
         "<!-- <img src=\"c.gif\"> <a href=\"c.html\"> -->"
         "<pre>&lt;img src=&quot;cid:x&quot;&gt; href=\"t.html\"</pre>"
         "<a onclick=\"location.href='mai'+'lto:x'\" title=\"src=q.gif\" href=\"real.html\">",
         {noMore, link("http://h/d/real.html")}},
        {"raw text ends only at its own end tag",
         "<textarea><a href=\"no.html\"></textarea ><title><img src=\"no.gif\"></title>"
         "<style>a{}</style><a href=\"yes.html\"><script>x=\"</scriptx>\";</script>"
         "<a href=\"also.html\">",
         {noMore, link("http://h/d/yes.html"), link("http://h/d/also.html")}},
        {"comments as the tokenizer ends them",
         "<!--> <a href=\"1.html\"> <!---> <a href=\"2.html\"> <!-- x --!> <a href=\"3.html\">"
         "<!-- <a href=\"no.html\"> -- > still --> <a href=\"4.html\">",
         {noMore, link("http://h/d/1.html"), link("http://h/d/2.html"), link("http://h/d/3.html"),
          link("http://h/d/4.html")}},
        {"bogus comments (to the first \">\"), doctypes and end tags are no tags",
         "<!doctype html><?xml href=\"x.html\"?></div href=\"e.html\"><![CDATA[<a href=\"c.html\">]]>"
         "</1 href=\"b.html\"><a href=\"ok.html\">",
         {noMore, link("http://h/d/ok.html")}},
        {"CDATA inside svg is skipped",
         "<svg><![CDATA[<a href=\"c.html\">]]><image xlink:href=\"#i\"/></svg><a href=\"ok.html\">",
         {noMore, link("http://h/d/ok.html")}},
        {"a tag cut off by the end of the text is none",
         "<a href=\"ok.html\"><a href=\"cut.html\"", {noMore, link("http://h/d/ok.html")}},
        {"of two attributes of one name the first counts",
         "<img src=\"first.gif\" src=\"second.gif\">", {image("http://h/d/first.gif"), noMore}},
        {"an IMG's lowsrc and dynsrc, IFRAME's src",
         "<img lowsrc=\"low.gif\" src=\"hi.gif\" dynsrc=\"d.gif\"><iframe src=\"i.html\"></iframe>",
         {image("http://h/d/low.gif"), image("http://h/d/hi.gif"), image("http://h/d/d.gif"), noMore,
          frame("http://h/d/i.html")}},
        {"BASE sets the base of what follows it; it is no link itself",
         "<img src=\"before.gif\"><base href=\"http://o/sub/page.html\"><img src=\"after.gif\">"
         "<a href=\"/root.html\"><base href=\"http://ignored/\"><a href=\"x.html\">",
         {image("http://h/d/before.gif"), image("http://o/sub/after.gif"), noMore,
          link("http://o/root.html"), link("http://o/sub/x.html")}},
        {"stylesheets: rel in any case, alternate, a STYLE block's imports",
         "<link rel=\"Alternate StyleSheet\" href=\"alt\"><link rel=\"icon\" href=\"i.ico\">"
         "<style>@import \"imp.css\"; @import url(imp2);</style>",
         {noMore, sheet("http://h/d/alt"), link("http://h/d/i.ico"), sheet("http://h/d/imp.css"),
          sheet("http://h/d/imp2")}},
        {"upper-case tags and attributes", "<IMG SRC=A.GIF><A HREF=B.HTML>",
         {image("http://h/d/A.GIF"), noMore, link("http://h/d/B.HTML")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanAll(c.page, dir, asMarkup), c.expected) << c.name;
}

TEST(MarkupScan, WiderSourcesOnlyWithTheOption) {
    // srcset is written before src on purpose, to show that the tag's own source still comes
    // first.
    const std::string page = "<img srcset=\"a.jpg 2x\" src=\"b.jpg\"><div data-src=\"c.jpg\">"
                             "<style>@import \"s.css\"; p{background:url(p.gif)}</style>";
    // With the wider sources off, the STYLE block yields nothing at all: its @import is dropped
    // along with its url().
    EXPECT_EQ(scanAll(page, dir, markupImgSrcOnly), (Items{image("http://h/d/b.jpg"), noMore}));
    // b.jpg precedes a.jpg although srcset comes first in the tag. The STYLE block is split across
    // the mark: p.gif joins the pictures, and s.css waits until after noMore.
    EXPECT_EQ(scanAll(page, dir, asMarkup),
              (Items{image("http://h/d/b.jpg"), image("http://h/d/a.jpg"), image("http://h/d/c.jpg"),
                     image("http://h/d/p.gif"), noMore, sheet("http://h/d/s.css")}));
}

// Hostile pages end after one pass, and tell what they hold.
TEST(MarkupScan, HostilePagesEnd) {
    // The expected counts take this as a length in bytes, filled with whole pieces and rounded up,
    // not as a number of repeats.
    const std::size_t mib = std::size_t{1} << 20;
    const struct {
        std::string page;
        // Includes the closing noMore, so 1 means nothing was found. For the 15-character img tag,
        // (1048576 + 14) / 15 gives 69906 pictures, plus one makes 69907. For the 10-character
        // url(a.gif), 104857 + 2 covers the rounded-up piece and noMore. The same address counts
        // each time, as the scan does not drop repeats.
        std::size_t items;
    } cases[] = {
        {repeated("<a ", mib), 1},
        {repeated("<a href='", mib), 1},
        {repeated("<!--", mib) + "<a href=x>", 1},
        {repeated("<script>", mib) + "<a href=x>", 1},
        {repeated("</script", mib) + "<a href=x>", 1}, // one end tag named "script</script..."
        {"<style>" + repeated("url(", mib), 1},
        {"<style>" + repeated("url(a.gif)", mib), mib / 10 + 2},
        {repeated("<img src=a.gif>", mib), (mib + 14) / 15 + 1},
    };
    for (const auto& c : cases) {
        // Driven directly instead of through scanAll, because work() has to be read from the scan
        // once it has finished.
        PageScan scan(c.page, dir, asMarkup);
        PageItem item;
        std::size_t items = 0;
        while (scan.next(item))
            ++items;
        // Only the first 20 characters are shown, so a failure does not print a megabyte of page.
        EXPECT_EQ(items, c.items) << c.page.substr(0, 20);
        // Bounds the effort by page length instead of by time, so the speed of the machine does
        // not matter. Searching again to the end from each unclosed "<a " would grow with the
        // square of the length and go far past 16 units a byte.
        EXPECT_LT(scan.work(), 16 * c.page.size()) << c.page.substr(0, 20);
    }
}

// A stylesheet gives its pictures and its imports in text order, against its own folder.
TEST(StylesheetScan, PicturesAndImportsInTextOrder) {
    // Imports and pictures stay interleaved as written, unlike in a page. In "\61 .gif" the hex
    // escape gives "a" and the blank only ends the escape, so the result is a.gif. e.jpg#x counts
    // as a picture with its fragment kept, whereas the data: address is dropped although it ends
    // in .gif.
    const Case cases[] = {
        {"imports of a string or a url(), pictures of url()s",
         "@import \"base.css\";\n@import url('print.css') print;\n"
         "body { background: url(img/bg.gif) }\n.a { background-image: url( \"/abs.jpg\" ) }",
         {sheet("http://h/d/base.css"), sheet("http://h/d/print.css"), image("http://h/d/img/bg.gif"),
          image("http://h/abs.jpg")}},
        {"not from comments or strings, not another function",
         "/* url(no1.gif) @import 'no.css'; */ .x { content: \"url(no2.gif)\" }"
         " .y { background: myurl(no3.gif) } .z { background: url(yes.gif) }",
         {image("http://h/d/yes.gif")}},
        {"escapes decoded", ".a{background:url(\\61 .gif)} .b{background:url(b\\).gif)}",
         {image("http://h/d/a.gif"), image("http://h/d/b).gif")}},
        {"not pictures, and values that lead nowhere",
         ".a{background:url(x.png)} .b{background:url(data:image/gif;base64,AA.gif)}"
         " .c{background:url(#f)} .d{font:url(f.woff)} .e{background:url(e.jpg#x)}",
         {image("http://h/d/e.jpg#x")}},
        {"case and blanks", "@IMPORT \"u.css\"; .a{background:URL(  a.gif  )}",
         {sheet("http://h/d/u.css"), image("http://h/d/a.gif")}},
        {"an unclosed comment or url() ends the sheet", ".a{background:url(a.gif /* x",
         {}},
    };
    // ScanText::Stylesheet makes the whole text be read as CSS, with no STYLE tag around it.
    for (const Case& c : cases)
        EXPECT_EQ(scanAll(c.page, dir, asText, ScanText::Stylesheet), c.expected) << c.name;
    // Only the second flag differs from asText, under which x.png above yields nothing; here a
    // .png is a picture.
    EXPECT_EQ(scanAll(".a{background:url(a.png)}", dir, ScanOptions{true, true, false},
                      ScanText::Stylesheet),
              (Items{image("http://h/d/a.png")}))
        << "with more picture types";
}

} // namespace
