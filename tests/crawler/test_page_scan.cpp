// The page scanner over text: what it yields, in which order, for a page and its base address.
#include "page_scan.h"
#include "scan_items.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {
using namespace scan_items;

// Scans small hand-written pages and compares the whole list of items with an expected one, then
// drives the scanner directly over pages of megabytes to bound how much it reads. Pictures and
// broken IMG markers come first, then a single no-more-images item, then what the HREF pass finds,
// and frames last. A frame that opens the page therefore still ends the list. The tables hold one
// row per rule, and some run twice with different options to show that the wider picture sources
// leave those rows alone.
const char* const imgNoSrc = "Error:  malformed <IMG SRC=\"...\">, missing SRC";
const char* const imgNoEquals = "Error:  malformed <IMG SRC=\"...\">, missing =";
const char* const imgNoQuote = "Error:  malformed <IMG SRC=\"...\">, missing first \"";
// HREF is itself the marker, so there is no text for a missing SRC as there is for IMG and FRAME.
// The texts are compared byte for byte, including the two spaces after "Error:". The walk's test
// spells out this one and the IMG text for a missing SRC again in its expected log, so a change of
// wording has to reach both places.
const char* const hrefNoEquals = "Error:  malformed HREF=\"...\", missing =";
const char* const hrefNoQuote = "Error:  malformed HREF=\"...\", missing first \"";
const char* const frameNoSrc = "Error:  malformed <FRAME SRC=\"...\">, missing SRC";
const char* const frameNoEquals = "Error:  malformed <FRAME SRC=\"...\">, missing =";
const char* const frameNoQuote = "Error:  malformed <FRAME SRC=\"...\">, missing first \"";

// One table row, filled by position, so the order of the fields matters to every table below. The
// name is printed when a comparison fails and is the only way to tell which row it was.
struct ScanCase {
    const char* name;
    // A std::string rather than a plain pointer, because two rows carry a zero byte inside the
    // page. They pass an explicit length to the constructor; without it the string would stop at
    // the zero, and the text after it, which must be ignored, would never reach the scanner.
    std::string page;
    const char* base;
    // The complete result in order, with the no-more-images item written out even when the page
    // holds no picture. An extra or a missing item fails the row just as a wrong address does.
    Items expected;
};

// The first flag turns on the picture sources beyond IMG SRC, the second adds picture types beyond
// .jpg and .gif. A scan without options behaves as if the first were on and the second off, which
// is why the tables compare the default against this one.
const ScanOptions imgSrcOnly{false, false};
const ScanOptions moreTypes{true, true};

// Markers are found as plain text, not as parsed attributes. After IMG the next "SRC" counts
// wherever it stands, so LOWSRC="low.gif" supplies the value and the SRC="hi.gif" behind it is not
// looked at. FRAME, in contrast, needs a space right after it: FRAMESET, or FRAME followed by a
// tab or newline, gives nothing.
TEST(PageScan, Markers) {
    // Each pass starts again at the top of the page. In the row with the unquoted value, <IMG
    // SRC=a.gif> has no quote of its own, so the picture pass reads on to the quote in the later
    // tag and yields b.gif; the link pass then finds the same b.gif once more. For links the bare
    // prefix is enough to skip a mailto, so "MAILTOz" is dropped although it has no colon.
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
         {noMore, sheet("http://h/d/s.css"), link("http://o/"), link("http://h/m")}},
        {"unquoted value takes the first quote of a later tag",
         "<IMG SRC=a.gif><A HREF=\"b.gif\">",
         dir,
         {image("http://h/d/b.gif"), noMore, link("http://h/d/b.gif")}},
        {"a picture with a query is no picture", "<IMG SRC=\"x.gif?v=1\">", dir, {noMore}},
        {"only .jpg and .gif are pictures",
         "<IMG SRC=\"a.png\"><IMG SRC=\"b.jpeg\"><IMG SRC=\"c.JPG\">",
         dir,
         {image("http://h/d/c.JPG"), noMore}},
        {"an http value is an address of its own, normalized like the others",
         "<IMG SRC=\"HTTP://o//a/../b.gif\"><A HREF=\"Https://o//x/../y\">"
         "<A HREF=\"httpish.html\">",
         dir,
         {image("HTTP://o/b.gif"), noMore, link("Https://o/y"),
          link("http://h/d/httpish.html")}},
        {"relative pictures are normalized, never above the host",
         "<IMG SRC=\"a//b/../c.jpg\"><IMG SRC=\"/p/../q.gif\"><IMG SRC=\"../../../../u.gif\">",
         dir,
         {image("http://h/d/a/c.jpg"), image("http://h/q.gif"), image("http://h/u.gif"),
          noMore}},
        {"root-relative links, short ones too",
         "<A HREF=\"/\"><A HREF=\"/a\"><A HREF=\"/ab\"><A HREF=\"/abc/\">",
         dir,
         {noMore, link("http://h/"), link("http://h/a"), link("http://h/ab"),
          link("http://h/abc/")}},
        {"a base without a directory",
         "<IMG SRC=\"/x.gif\"><IMG SRC=\"y.gif\"><FRAME SRC=\"/f.html\">",
         "http://h",
         {image("http://h/x.gif"), image("http://h/y.gif"), noMore, frame("http://h/f.html")}},
        {"FRAMESET is no frame, nor FRAME before a tab or a newline",
         "<FRAMESET SRC=\"s.html\"><FRAME\tSRC=\"t.html\"><FRAME\nSRC=\"n.html\">",
         dir,
         {noMore}},
        {"mailto skipped for links in any case, and as a scheme for frames",
         "<A HREF=\"Mailto:x@y\"><A HREF=\"MAILTOz\"><A HREF=\"k.html\">"
         "<FRAME SRC=\"mailto:x@y\">",
         dir,
         {noMore, link("http://h/d/k.html")}},
        {"a value without its closing quote runs to the end",
         "<A HREF=\"y.html\"><IMG SRC=\"tail.gif",
         dir,
         {image("http://h/d/tail.gif"), noMore, link("http://h/d/y.html")}},
        {"a zero byte ends the text",
         std::string("<A HREF=\"a.html\">\0<IMG SRC=\"z.gif\"><A HREF=\"b.html\">", 52),
         dir,
         {noMore, link("http://h/d/a.html")}},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
        // The second run expects the very same list, so a row added here must not hold a picture
        // that only srcset, data-src, background or CSS would reveal. Such rows belong in the
        // table for the wider sources, which runs once.
        EXPECT_EQ(scanAll(c.page, c.base, imgSrcOnly), c.expected) << c.name << " (IMG SRC only)";
    }
}

// A broken marker is an item of its own, placed where its pass meets it, and the scan carries on
// after it. What counts as missing depends on the rest of the page: a marker is reported only when
// no SRC, = or double quote follows it at all, so the broken ones here stand after any good value
// of another tag.
TEST(PageScan, MalformedMarkers) {
    // The last row guards against remembering a failed search across passes. In <A HREF="x"><IMG
    // SRC> there is no = behind the IMG, so that one is reported, yet the link pass starts at the
    // top, where the = of the HREF is still to be found. Carrying over "no = left" would lose the
    // link.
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
    for (const ScanCase& c : cases) {
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
        EXPECT_EQ(scanAll(c.page, c.base, imgSrcOnly), c.expected) << c.name << " (IMG SRC only)";
    }
}

// A page made of nothing but broken markers: every occurrence is told, once and in order.
TEST(PageScan, PageOfManyBrokenMarkers) {
    // Each of the 5000 markers must be reported although the first failed search already shows
    // that nothing is left to find. The expected list has 10001 entries: 5000 for IMG, the
    // no-more-images item and 5000 for HREF.
    const int n = 5000;
    std::string page;
    for (int i = 0; i < n; ++i)
        page += "<A HREF";
    // The IMG markers are placed behind the HREF ones on purpose. Their errors must still come
    // first in the result, because the order of the passes outweighs the order of the text. The
    // page holds no SRC and no =, so no marker can borrow a value from a later one.
    for (int i = 0; i < n; ++i)
        page += "<IMG>";
    Items expected(n, bad(imgNoSrc));
    expected.push_back(noMore);
    expected.insert(expected.end(), n, bad(hrefNoEquals));
    EXPECT_EQ(scanAll(page, dir), expected);
}

// Every value, whichever pass finds it, is read the same way before it becomes an address.
TEST(PageScan, ValuesAreReadAsABrowserReadsThem) {
    const ScanCase cases[] = {
        // character references, decoded first
        {"&amp; in a query", "<A HREF=\"p.php?a=1&amp;b=2\">", dir,
         {noMore, link("http://h/d/p.php?a=1&b=2")}},
        {"decimal and hex references, hex in any case",
         "<A HREF=\"a&#38;b&#x26;c&#X26;d&#x2f;e&#X2F;f\">", dir,
         {noMore, link("http://h/d/a&b&c&d/e/f")}},
        {"the other named references",
         "<A HREF=\"a&lt;b&gt;c&quot;d&apos;e&AMP;f\">", dir,
         {noMore, link("http://h/d/a<b>c\"d'e&f")}},
        {"decoded once", "<A HREF=\"a&amp;amp;b\">", dir, {noMore, link("http://h/d/a&amp;b")}},
        {"unknown or unclosed references stay",
         "<A HREF=\"p?a=1&copy=2&amp&#38&#0;&#x110000;&#xD800;&bogus;\">", dir,
         {noMore, link("http://h/d/p?a=1&copy=2&amp&#38&#0;&#x110000;&#xD800;&bogus;")}},
        {"non-ASCII goes out as percent-encoded UTF-8",
         "<IMG SRC=\"caf&#233;.jpg\"><A HREF=\"&#x20AC;&nbsp;.html\">", dir,
         {image("http://h/d/caf%C3%A9.jpg"), noMore, link("http://h/d/%E2%82%AC%C2%A0.html")}},
        {"a reference can make a picture name, a scheme or a mailto",
         "<IMG SRC=\"a&#46;gif\"><A HREF=\"http&#58;//o/x\"><A HREF=\"&#109;ailto:x@y\">"
         "<FRAME SRC=\"f&#46;html\">",
         dir,
         {image("http://h/d/a.gif"), noMore, link("http://o/x"), frame("http://h/d/f.html")}},
        {"an encoded quote does not end the value", "<A HREF=\"a&quot;b.html\">", dir,
         {noMore, link("http://h/d/a\"b.html")}},
        // surrounding white space, trimmed after decoding
        {"white space around a value",
         "<IMG SRC=\" \t\r\n\fa.gif \n\"><A HREF=\"\n/x.html \"><FRAME SRC=\"\tf.html\r\n\">",
         dir,
         {image("http://h/d/a.gif"), noMore, link("http://h/x.html"), frame("http://h/d/f.html")}},
        {"white space written as references", "<IMG SRC=\"&#32;b.gif&#10;\">", dir,
         {image("http://h/d/b.gif"), noMore}},
        {"a value of white space only is the page itself: no item", "<A HREF=\" \">", dir,
         {noMore}},
        // what a request line cannot carry is percent-encoded, never refused
        {"spaces, controls and bytes of 0x80 or more",
         "<IMG SRC=\"my pic.jpg\"><IMG SRC=\"\xe4.gif\"><A HREF=\"a\tb\x01\x7f.html\">"
         "<A HREF=\"caf\xc3\xa9.html\">",
         dir,
         {image("http://h/d/my%20pic.jpg"), image("http://h/d/%E4.gif"), noMore,
          link("http://h/d/a%09b%01%7F.html"), link("http://h/d/caf%C3%A9.html")}},
        {"an existing % is not encoded again", "<A HREF=\"a%20b%2Fc%zz.html\">", dir,
         {noMore, link("http://h/d/a%20b%2Fc%zz.html")}},
        {"an absolute value is encoded too", "<A HREF=\"http://o/a b\">", dir,
         {noMore, link("http://o/a%20b")}},
        // an address of its own only with a real scheme
        {"names that merely begin with http",
         "<IMG SRC=\"http_logo.gif\"><IMG SRC=\"httpdocs/a.gif\"><A HREF=\"http:x.html\">"
         "<A HREF=\"https.html\">",
         dir,
         {image("http://h/d/http_logo.gif"), image("http://h/d/httpdocs/a.gif"), noMore,
          link("http://h/d/http:x.html"), link("http://h/d/https.html")}},
        {"absolute values have their dot segments resolved",
         "<IMG SRC=\"HTTPS://o/a/./b/../c.gif\"><FRAME SRC=\"http://o/x/..\">", dir,
         {image("HTTPS://o/a/c.gif"), noMore, frame("http://o/")}},
        // network-path and root-relative references
        {"//host takes the base's scheme",
         "<IMG SRC=\"//cdn.o/p//q/../r.gif\"><A HREF=\"//o\"><A HREF=\"//o:81/a/./b\">", dir,
         {image("http://cdn.o/p/r.gif"), noMore, link("http://o"), link("http://o:81/a/b")}},
        {"//host on an https page",
         "<IMG SRC=\"//cdn.o/a.jpg\"><FRAME SRC=\"//o/f.html\">", "HTTPS://h:8443/d",
         {image("HTTPS://cdn.o/a.jpg"), noMore, frame("HTTPS://o/f.html")}},
        {"//host without a base", "<A HREF=\"//o/x\">", "", {noMore, link("http://o/x")}},
        {"/path goes after the base's site, its port kept",
         "<IMG SRC=\"/a/../b.gif\"><A HREF=\"/x\">", "https://h:8443/d/e",
         {image("https://h:8443/b.gif"), noMore, link("https://h:8443/x")}},
        // a base's query or fragment never joins a value
        {"a base with a query", "<IMG SRC=\"a.gif\"><A HREF=\"/r\">", "http://h/d?q=1/2",
         {image("http://h/d/a.gif"), noMore, link("http://h/r")}},
        {"a base with a fragment", "<IMG SRC=\"a.gif\">", "http://h/d#f",
         {image("http://h/d/a.gif"), noMore}},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
        EXPECT_EQ(scanAll(c.page, c.base, imgSrcOnly), c.expected) << c.name << " (IMG SRC only)";
    }
}

// The pictures of srcset, lazy-loading attributes, background= and CSS, in text order with
// the IMG SRC ones.
TEST(PageScan, WiderPictureSources) {
    // "src" is also the start of "srcset". For <img srcset="a.jpg 2x, b.jpg" src="c.gif"> the IMG
    // SRC search takes the whole srcset value, which ends in .jpg and so passes as a picture; the
    // srcset reader then adds a.jpg, as 2x beats the implied 1x of b.jpg. Rows that expect one
    // picture from an img's list end it in a descriptor such as "800w". When both readers get the
    // same address from the same attribute, one item remains; the same address in separate tags is
    // kept each time.
    const ScanCase cases[] = {
        {"srcset: the widest",
         "<img srcset=\"s.jpg 480w, l.jpg 1080w, m.jpg 800w\">", dir,
         {image("http://h/d/l.jpg"), noMore}},
        {"srcset: the densest, no descriptor as 1x",
         "<img srcset=\"b.jpg, a.jpg 0.5x\"><img srcset=\"c.jpg, d.jpg 2x, e.jpg 1.5x\">", dir,
         {image("http://h/d/b.jpg"), image("http://h/d/d.jpg"), noMore}},
        {"IMG SRC finds the SRC of srcset, as before: a whole srcset ending in a picture name",
         "<img srcset=\"a.jpg 2x, b.jpg\" src=\"c.gif\">", dir,
         {image("http://h/d/a.jpg%202x,%20b.jpg"), image("http://h/d/a.jpg"), noMore}},
        {"srcset: widths and densities mixed", "<img srcset=\"a.jpg 3x, b.jpg 100w\">", dir,
         {image("http://h/d/b.jpg"), noMore}},
        {"srcset: the largest that is a picture",
         "<img srcset=\"a.webp 3x, b.gif 2x, c.png 4x\">", dir, {image("http://h/d/b.gif"), noMore}},
        {"srcset: commas in addresses", "<img srcset=\"a,1.jpg 1x, /b,2.jpg 2x\">", dir,
         {image("http://h/b,2.jpg"), noMore}},
        {"srcset: references decoded before it is split",
         "<img srcset=\"a.jpg 1x&#44; b.jpg&#32;2x\">", dir, {image("http://h/d/b.jpg"), noMore}},
        {"a tiny src and a srcset: both",
         "<img src=\"t.gif\" srcset=\"big.jpg 2x\">", dir,
         {image("http://h/d/t.gif"), image("http://h/d/big.jpg"), noMore}},
        {"srcset on source in picture, then the img",
         "<picture><source srcset=\"w.jpg 2x\" type=\"image/jpeg\"><img src=\"f.jpg\"></picture>",
         dir,
         {image("http://h/d/w.jpg"), image("http://h/d/f.jpg"), noMore}},
        {"srcset only on img and source", "<div srcset=\"x.jpg\"><a srcset=\"y.jpg\">", dir,
         {noMore}},
        {"data-src, data-original and data-srcset on any element",
         "<div data-src=\"a.jpg\"><span data-original=\"b.gif\">"
         "<li data-srcset=\"c.jpg 1x, d.jpg 3x\">",
         dir,
         {image("http://h/d/a.jpg"), image("http://h/d/b.gif"), image("http://h/d/d.jpg"),
          noMore}},
        {"the SRC of data-src or srcset read by both: one picture",
         "<img data-src=\"x.gif\"><img srcset=\"y.jpg\"><img data-src=\"z.gif\" src=\"z.gif\">",
         dir,
         {image("http://h/d/x.gif"), image("http://h/d/y.jpg"), image("http://h/d/z.gif"),
          noMore}},
        {"read by both to different addresses: both",
         "<img data-srcset=\"b.jpg 2x, a.jpg\">", dir,
         {image("http://h/d/b.jpg%202x,%20a.jpg"), image("http://h/d/b.jpg"), noMore}},
        {"one address written twice: twice, the walk decides",
         "<div data-src=\"x.gif\"><img src=\"x.gif\"><div style=\"background:url(x.gif)\">", dir,
         {image("http://h/d/x.gif"), image("http://h/d/x.gif"), image("http://h/d/x.gif"), noMore}},
        {"lazy img: placeholder src and data-src",
         "<img class=\"lazy\" src=\"blank.gif\" data-src=\"/photos/p1.jpg\">", dir,
         {image("http://h/d/blank.gif"), image("http://h/photos/p1.jpg"), noMore}},
        {"background= on body and cells",
         "<body background=\"bg.jpg\"><table><td BACKGROUND=tile.gif>", dir,
         {image("http://h/d/bg.jpg"), image("http://h/d/tile.gif"), noMore}},
        {"values in double, single or no quotes, names in any case",
         "<div data-src=a.jpg><div data-src='b.jpg'><DIV DATA-SRC = \"C.JPG\" >"
         "<div data-src='d e.jpg'>",
         dir,
         {image("http://h/d/a.jpg"), image("http://h/d/b.jpg"), image("http://h/d/C.JPG"),
          image("http://h/d/d%20e.jpg"), noMore}},
        {"values read like every other: references, white space, //host",
         "<div data-src=\" //cdn.o/x&#46;jpg \"><div data-original=\"&quot;.gif\">", dir,
         {image("http://cdn.o/x.jpg"), image("http://h/d/\".gif"), noMore}},
        {"no picture names: nothing", "<div data-src=\"a.webp\" background=\"b.png\">", dir,
         {noMore}},
        {"a name alone or an empty value",
         "<div data-src><div data-src=><div data-src=\"\" background>", dir, {noMore}},
        {"style attribute: url() unquoted, in either quotes, any case",
         "<div style=\"background: url(a.jpg)\">"
         "<div style='background-image:url(\"b.gif\")'>"
         "<div style=\"x: URL( 'c.jpg' ), url(d.png), url( e.gif )\">",
         dir,
         {image("http://h/d/a.jpg"), image("http://h/d/b.gif"), image("http://h/d/c.jpg"),
          image("http://h/d/e.gif"), noMore}},
        {"style attribute: references decoded first",
         "<div style=\"background:url(&quot;/e.jpg&quot;)\">", dir,
         {image("http://h/e.jpg"), noMore}},
        {"style attribute: other functions are no url()",
         "<div style=\"a: myurl(x.jpg); b: url-x(y.jpg)\">", dir, {noMore}},
        {"style block",
         "<style type=\"text/css\">body{background:url(/bg.gif)}\n"
         ".a{background:url('x.jpg')} .b{background:URL(\"y.jpg\")}</style>",
         dir,
         {image("http://h/bg.gif"), image("http://h/d/x.jpg"), image("http://h/d/y.jpg"),
          noMore}},
        {"style block: raw text, no references decoded",
         "<STYLE>.a{background:url(a&amp;b.gif)}</STYLE>", dir,
         {image("http://h/d/a&amp;b.gif"), noMore}},
        {"style block: ends at its end tag",
         "<style>.a{}</style><p>url(no.jpg)</p><style>.b{background:url(yes.jpg)}", dir,
         {image("http://h/d/yes.jpg"), noMore}},
        {"an unclosed url() ends at the value's or block's end",
         "<div style=\"background:url('a.jpg\"><style>x{background:url(b.jpg</style>", dir,
         {image("http://h/d/a.jpg"), image("http://h/d/b.jpg"), noMore}},
        {"comments and scripts are skipped by the wider sources",
         "<!-- <div data-src=\"c.jpg\"> --><!--><div data-src=\"k.jpg\">"
         "<script>var s = '<div data-src=\"s.jpg\">'; a<b;</script>"
         "<div data-src=\"after.jpg\">",
         dir,
         {image("http://h/d/k.jpg"), image("http://h/d/after.jpg"), noMore}},
        {"but IMG SRC is found anywhere, as before",
         "<!-- <IMG SRC=\"c.gif\"> --><script>x='<IMG SRC=\"s.gif\">'</script>", dir,
         {image("http://h/d/c.gif"), image("http://h/d/s.gif"), noMore}},
        {"merged in text order with IMG SRC and its malformed markers",
         "<div data-src=\"1.jpg\"><IMG SRC=\"2.gif\"><div style=\"background:url(3.jpg)\">"
         "<IMG SRC=\"4.gif\"><IMG ALT><style>a{background:url(5.jpg)}</style>"
         "<A HREF=\"l.html\">",
         dir,
         {image("http://h/d/1.jpg"), image("http://h/d/2.gif"), image("http://h/d/3.jpg"),
          image("http://h/d/4.gif"), bad(imgNoSrc), image("http://h/d/5.jpg"), noMore,
          link("http://h/d/l.html")}},
        {"links and frames are as before",
         "<a href=\"x.html\" data-src=\"p.jpg\"><frame src=\"f.html\" background=\"b.gif\">", dir,
         {image("http://h/d/p.jpg"), image("http://h/d/b.gif"), noMore,
          link("http://h/d/x.html"), frame("http://h/d/f.html")}},
        {"a tag cut off by the end of the text", "<div data-src=\"a.jpg\" data-original='b.j",
         dir, {image("http://h/d/a.jpg"), noMore}},
        {"a zero byte ends the text for them too",
         std::string("<div data-src=\"a.jpg\">\0<div data-src=\"b.jpg\">", 44), dir,
         {image("http://h/d/a.jpg"), noMore}},
    };
    // Run with the default options alone, since without the wider sources these lists would be
    // different.
    for (const ScanCase& c : cases)
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
}

// With the wider sources off, only IMG SRC gives pictures: the scan of before.
TEST(PageScan, WiderPictureSourcesOff) {
    // A page with one picture in each wider source beside a single plain IMG SRC. All the names
    // end in .jpg or .gif, so the flag for more types can make no difference here and only the one
    // for wider sources is tested.
    const std::string page =
        "<img src=\"t.gif\" srcset=\"big.jpg 2x\"><picture><source srcset=\"w.jpg\"></picture>"
        "<div data-src=\"a.jpg\" data-original=\"b.gif\" data-srcset=\"c.jpg 2x\">"
        "<body background=\"bg.jpg\"><div style=\"background:url(s.jpg)\">"
        "<style>a{background:url(block.jpg)}</style><A HREF=\"l.html\">";
    EXPECT_EQ(scanAll(page, dir, imgSrcOnly),
              (Items{image("http://h/d/t.gif"), noMore, link("http://h/d/l.html")}));
    // Asking for more picture types must not bring the wider sources in with it: the two flags are
    // independent.
    EXPECT_EQ(scanAll(page, dir, {false, true}),
              (Items{image("http://h/d/t.gif"), noMore, link("http://h/d/l.html")}));
    // The control run. It finds eight more pictures in the same page, which proves that the short
    // lists above come from the option and not from markup the scanner cannot read.
    EXPECT_EQ(scanAll(page, dir),
              (Items{image("http://h/d/t.gif"), image("http://h/d/big.jpg"),
                     image("http://h/d/w.jpg"), image("http://h/d/a.jpg"), image("http://h/d/b.gif"),
                     image("http://h/d/c.jpg"), image("http://h/d/bg.jpg"), image("http://h/d/s.jpg"),
                     image("http://h/d/block.jpg"), noMore, link("http://h/d/l.html")}));
}

TEST(PageScan, MorePictureTypes) {
    const std::string page = "<IMG SRC=\"a.JPEG\"><IMG SRC=\"b.png#x\"><IMG SRC=\"c.jpe\">"
                             "<IMG SRC=\"d.PNG\"><IMG SRC=\"e.jpg\"><IMG SRC=\"f.webp\">"
                             "<img srcset=\"g.jpg 1x, h.png 2x\"><div data-src=\"i.jpeg\">";
    EXPECT_EQ(scanAll(page, dir),
              (Items{image("http://h/d/e.jpg"), image("http://h/d/g.jpg"), noMore}));
    EXPECT_EQ(scanAll(page, dir, moreTypes),
              (Items{image("http://h/d/a.JPEG"), image("http://h/d/b.png#x"),
                     image("http://h/d/c.jpe"), image("http://h/d/d.PNG"), image("http://h/d/e.jpg"),
                     image("http://h/d/h.png"), image("http://h/d/i.jpeg"), noMore}));
    // With the wider sources off, the srcset is seen only through the IMG SRC search, as the
    // single value "g.jpg 1x, h.png 2x". It ends in "2x", not in a picture name, so nothing comes
    // of it.
    EXPECT_EQ(scanAll(page, dir, {false, true}),
              (Items{image("http://h/d/a.JPEG"), image("http://h/d/b.png#x"),
                     image("http://h/d/c.jpe"), image("http://h/d/d.PNG"), image("http://h/d/e.jpg"),
                     noMore}));
}

// Hostile pages of a few MB: each ends after one pass over its text (a scan that searched the
// rest of the text again for each marker would not end here), with what it holds told.
TEST(PageScan, HostilePagesEnd) {
    // Totals per kind of item, compared as a whole, because a full expected list would hold
    // hundreds of thousands of entries. The rows below fill it by position: images, links, frames,
    // malformed, noMore.
    struct Counts {
        std::size_t images = 0, links = 0, frames = 0, malformed = 0, noMore = 0;
        bool operator==(const Counts&) const = default;
    };
    // Drives the scanner item by item and keeps only the totals, so the results of a huge page
    // need not be stored. The last total must be 1 in each row: the picture pass ends exactly once
    // even if the page is broken throughout.
    const auto count = [](const std::string& page) {
        PageScan scan(page, dir);
        Counts c;
        PageItem item;
        while (scan.next(item)) {
            switch (item.kind) {
            case PageItem::Kind::Image: ++c.images; break;
            case PageItem::Kind::Link: ++c.links; break;
            case PageItem::Kind::Frame: ++c.frames; break;
            case PageItem::Kind::Malformed: ++c.malformed; break;
            case PageItem::Kind::NoMoreImages: ++c.noMore; break;
            }
        }
        return c;
    };
    const auto times = [](const std::string& part, std::size_t n) {
        std::string s;
        s.reserve(part.size() * n);
        for (std::size_t k = 0; k < n; ++k)
            s += part;
        return s;
    };
    // Large enough that a quadratic scan shows. "<img" repeated this often is 1.6 MB; reading to
    // the end from each marker would cost about 400000 times 0.8 MB, or 320 GB, instead of one
    // pass.
    const std::size_t n = 400000;
    EXPECT_EQ(count(times("<img", n)), (Counts{0, 0, 0, n, 1}));
    EXPECT_EQ(count(times("<img ", n)), (Counts{0, 0, 0, n, 1}));
    EXPECT_EQ(count(times("<div data-src='", n)), (Counts{0, 0, 0, 0, 1}));
    // The first <style> is never closed, so its block runs to the end and the repeated tags are
    // mere text within it; the url() at the end still counts. In the next row each block is
    // closed, which leaves the same url() outside any style, where it is ignored.
    EXPECT_EQ(count(times("<style>", n) + "url(a.jpg)"), (Counts{1, 0, 0, 0, 1}));
    EXPECT_EQ(count(times("<style></style>", n) + "url(a.jpg)"), (Counts{0, 0, 0, 0, 1}));
    // Each url(' is cut off by the end of its block and names nothing. The lone quote at the very
    // end must not be taken as the partner of any of them, nor be searched for anew from each
    // block.
    EXPECT_EQ(count(times("<style>url('</style>", n) + "'"), (Counts{0, 0, 0, 0, 1}));
    EXPECT_EQ(count("<style>" + times("url(", n)), (Counts{0, 0, 0, 0, 1}));
    EXPECT_EQ(count("<style>" + times("url(a.jpg)", n)), (Counts{n, 0, 0, 0, 1}));
    EXPECT_EQ(count("<div style=\"" + times("url(a.jpg)", n) + "\">"), (Counts{n, 0, 0, 0, 1}));
    // An unclosed script swallows the rest of the page, the div included, so no picture is found;
    // with closed scripts the div is seen. The two comment rows below follow the same pattern.
    EXPECT_EQ(count(times("<script>", n) + "<div data-src=a.jpg>"), (Counts{0, 0, 0, 0, 1}));
    EXPECT_EQ(count(times("<script></script>", n) + "<div data-src=a.jpg>"),
              (Counts{1, 0, 0, 0, 1}));
    EXPECT_EQ(count(times("<!--", n) + "<div data-src=a.jpg>"), (Counts{0, 0, 0, 0, 1}));
    EXPECT_EQ(count(times("<!---->", n) + "<div data-src=a.jpg>"), (Counts{1, 0, 0, 0, 1}));
    // A srcset yields at most one picture however many candidates it has, so 400000 equal ones
    // give one. In the row after it the first parenthesis never closes, and no candidate comes out
    // as a picture.
    EXPECT_EQ(count("<img srcset=\"" + times("a.jpg 1x,", n) + "\">"), (Counts{1, 0, 0, 0, 1}));
    EXPECT_EQ(count("<img srcset=\"" + times("a.jpg (", n) + "\">"), (Counts{0, 0, 0, 0, 1}));
    // Without a semicolon "&amp" is no reference and stays as written, so the value still ends in
    // "a.jpg" and counts. The point is the cost: looking for the missing semicolon must not run to
    // the end of the value for each ampersand.
    EXPECT_EQ(count("<div data-src=\"" + times("&amp", n) + "a.jpg\">"), (Counts{1, 0, 0, 0, 1}));
    EXPECT_EQ(count("<div data-src=\"&#" + times("0", n) + "\">"), (Counts{0, 0, 0, 0, 1}));
    // No tag is ever closed, so the text is one endless tag with the attribute repeated. Each
    // repetition counts as a picture of its own.
    EXPECT_EQ(count(times("<div data-src=\"a.jpg\" ", n)), (Counts{n, 0, 0, 0, 1}));
    EXPECT_EQ(count(times("<a href=\"x\" data-src=\"y.jpg\">", n)), (Counts{n, n, 0, 0, 1}));
}

// Values that name nothing to fetch are no items, in every pass and from every source.
TEST(PageScan, ValuesThatLeadNowhere) {
    // A colon makes a scheme only if what stands before it could be one. In "a/b:c.html" a slash
    // comes first, and "1a:b" begins with a digit, so both are relative paths and become links.
    // "b#c" is kept, fragment included, because it names another page, while "#member" alone does
    // not.
    const ScanCase cases[] = {
        {"other schemes in links",
         "<LINK REL=\"canonical\" HREF=\"file:///usr/share/doc/x.html\">"
         "<A HREF=\"ftp://h/f\"><A HREF=\"javascript:go()\"><A HREF=\"JavaScript:void(0)\">"
         "<A HREF=\"mk:@MSITStore:x.chm::/a.htm\"><A HREF=\"tel:+1\"><A HREF=\"a.html\">",
         dir,
         {noMore, link("http://h/d/a.html")}},
        {"other schemes in pictures and frames",
         "<IMG SRC=\"data:image/gif;base64,R0lG.gif\"><IMG SRC=\"file:///c/x.gif\">"
         "<IMG SRC=\"b.gif\"><FRAME SRC=\"about:blank\">",
         dir,
         {image("http://h/d/b.gif"), noMore}},
        {"only a fragment, or nothing, is the page itself",
         "<A HREF=\"#\"><A HREF=\"#member\"><A HREF=\"\"><A HREF=\"  #top \"><A HREF=\"b#c\">",
         dir,
         {noMore, link("http://h/d/b#c")}},
        {"a colon after a slash, a query or a fragment is no scheme",
         "<A HREF=\"a/b:c.html\"><A HREF=\"x?u=http:y\"><A HREF=\"1a:b\">",
         dir,
         {noMore, link("http://h/d/a/b:c.html"), link("http://h/d/x?u=http:y"),
          link("http://h/d/1a:b")}},
        {"http and https in any case are addresses",
         "<A HREF=\"HTTPS://o/x\"><A HREF=\"Http://o/y\">",
         dir,
         {noMore, link("HTTPS://o/x"), link("Http://o/y")}},
        {"wider sources: data: and other schemes too",
         "<div style=\"background:url(data:image/png;base64,AAAA.gif)\">"
         "<div data-src=\"javascript:x.jpg\"><div data-src=\"c.jpg\">",
         dir,
         {image("http://h/d/c.jpg"), noMore}},
    };
    // Only the default options fit here, as the last row expects a picture from a data-src.
    for (const ScanCase& c : cases)
        EXPECT_EQ(scanAll(c.page, c.base), c.expected) << c.name;
}


// Every search reads on from where the last one stopped: the bytes a whole scan reads stay a
// small multiple of the page, in lower case (no "H", "S" or "I" to find) as in upper case.
TEST(PageScan, WorkStaysLinearInThePage) {
    const std::size_t mib = std::size_t{1} << 20;
    // The third page gives just the no-more-images item, since .png is no default picture type and
    // mailto links are skipped; a single call has to read through all of it. In the fourth, eight
    // of every nine letters H start a candidate that fails on its next letter.
    const std::string pages[] = {
        repeated("<a href=\"x.html\">a link</a>\n", mib),
        repeated("<A HREF=\"x.html\">A LINK</A>\n", mib),
        repeated("<img src=\"x.png\"><a href=\"mailto:a\">", mib), // every value skipped
        repeated("HHHHHHHHhref", mib),                               // candidates that fail
    };
    for (const std::string& page : pages) {
        for (const bool markup : {false, true}) {
            // The third option switches between reading the page as markup and as text; both ways
            // have to keep to the limit.
            PageScan scan(page, dir, ScanOptions{true, false, markup});
            PageItem item;
            std::size_t items = 0;
            while (scan.next(item))
                ++items;
            // Guards the limit below: a scan that gave up at once would do almost no work and pass
            // it. The no-more-images item alone is enough to meet this.
            EXPECT_GT(items, 0u);
            // The limit is relative to the page, so it holds for any page length, while searches
            // that restarted would exceed it many times over. The message shows just the first 24
            // characters, enough to tell the four pages apart without printing a megabyte.
            EXPECT_LT(scan.work(), 16 * page.size())
                << page.substr(0, 24) << (markup ? " as markup" : " as text");
        }
    }
}

// The scan asks the caller every so much reading and ends at once when told to.
TEST(PageScan, GiveWayEndsTheScan) {
    // Everything before the last link is skipped, so the scanner reads megabytes within one call
    // without returning an item. The caller could not stop it between items there, only through
    // the callback.
    const std::string page = repeated("<a href=\"mailto:x\">", std::size_t{4} << 20) +
                             "<a href=\"last.html\">";
    for (const bool markup : {false, true}) {
        const ScanOptions options{true, false, markup};
        PageScan whole(page, dir, options);
        PageItem item;
        // The items do not matter here. The scan has to be run to its end because work() is
        // compared below as the cost of a complete scan.
        while (whole.next(item)) {
        }
        PageScan scan(page, dir, options);
        int asked = 0;
        // Agrees on the first and second question and refuses on the third. The counter is
        // captured by reference so that the test can read it afterwards.
        scan.setGiveWay([&asked] { return ++asked < 3; });
        Items items;
        while (scan.next(item))
            items.push_back(item);
        // Exactly 3 means that the scanner asked often enough to be stopped and did not ask again
        // once refused.
        EXPECT_EQ(asked, 3) << markup;
        // Where the third question falls decides which of the two it is: within the picture pass
        // nothing has been yielded yet, after it the no-more-images item has. The last link must
        // not appear in either case.
        EXPECT_TRUE(items.empty() || items == (Items{noMore})) << "ended before the last link";
        EXPECT_LT(scan.work(), whole.work() / 2) << markup;
        // The stop is final. Another call must not pick the scan up again where it was broken off.
        EXPECT_FALSE(scan.next(item));
    }
}

} // namespace
