// The address and text routines, as tables of cases.
#include "url_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An expected index counts from the start of the text, not from the place the search began: "href"
// sought in "HREF href" from 1 is found at 5. No match is -1.
struct FindCase {
    const char* text;
    const char* pattern;
    long from;
    long expected;
};

// An empty pattern matches where the search starts, but only while that place is inside the text:
// in "abc" it is found at 0 and not at 3, and in an empty text not at all. A start past the end is
// an ordinary miss.
TEST(UrlHelpers, FindNoCase) {
    // The pairs \xc4 and \xe4, and "[" and "{", differ only in bit 0x20, as the two cases of an
    // ASCII letter do. Folding by that bit without first checking for a letter would make both
    // rows match.
    const FindCase cases[] = {
        {"<img lowsrc=\"a.gif\">", "SRC", 0, 8}, // inside a longer attribute name
        {"<IMG SRC", "<img", 0, 0},
        {"abc<iMg", "<IMG", 0, 3},
        {"HREF href", "href", 1, 5},
        {"abc", "abcd", 0, -1},
        {"", "a", 0, -1},
        {"", "", 0, -1},
        {"abc", "", 0, 0},
        {"abc", "", 3, -1},
        {"abc", "c", 5, -1},
        {"a\xc4z", "\xe4", 0, -1}, // only ASCII letters fold
        {"[x", "{", 0, -1},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(findNoCase(c.text, c.pattern, c.from), c.expected)
            << '"' << c.text << "\" / \"" << c.pattern << "\" from " << c.from;
}

// Input and wanted result, shared by most tests below. Where a routine edits its argument, the
// loop copies the input into a string first and compares that string afterwards.
struct Case {
    const char* in;
    const char* out;
};

TEST(UrlHelpers, SiteOf) {
    const Case cases[] = {
        {"http://host/a/b.htm", "http://host"},
        {"http://host:8080/a", "http://host:8080"},
        {"http://user@host/", "http://user@host"},
        {"http://host", "http://host"},
        {"https://secure.host/x/y", "https://secure.host"},
        {"HTTPS://Host/x", "HTTPS://Host"},
        {"http:/", "http:/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(siteOf(c.in), c.out) << c.in;
}

// The name is what follows the last slash, even one inside a query, so the "../../etc/" in the
// last address leaves no directory part in the result. An address ending in a slash has an empty
// name.
TEST(UrlHelpers, FileNames) {
    const Case urls[] = {
        {"http://h/a/b.jpg", "b.jpg"},
        {"http://h/a/", ""},
        {"plain.gif", "plain.gif"},
        {"http://h/x.php?f=../../etc/passwd.jpg", "passwd.jpg"},
    };
    for (const Case& c : urls)
        EXPECT_EQ(urlFileName(c.in), c.out) << c.in;
    const Case paths[] = {
        {"/tmp/in/b.jpg", "b.jpg"},
        {"/tmp/in\\x.jpg", "in\\x.jpg"}, // a backslash is an ordinary character here
        {"b.jpg", "b.jpg"},
    };
    for (const Case& c : paths)
        EXPECT_EQ(pathFileName(c.in), c.out) << c.in;
}

TEST(UrlHelpers, PageDirectory) {
    const Case cases[] = {
        {"http://h/a/b.html", "http://h/a"},
        {"http://h/a/B.HTM", "http://h/a"},
        {"http://h/a/", "http://h/a/"},
        {"http://h/a/page.php", "http://h/a"},
        {"http://h/d/_static/style.css", "http://h/d/_static"},
        {"http://h/a", "http://h"},
        {"https://h/index.htm", "https://h"},
        {"http://pages.htm", "http://pages.htm"}, // a host, not a page: nothing to cut
        // The query and the fragment never decide, nor survive into the directory.
        {"http://h/d/x.html?a=1", "http://h/d"},
        {"http://h/d/x.html#s", "http://h/d"},
        {"http://h/d/x.HTM?a=/b/c#s/t", "http://h/d"},
        {"http://h/d/?p=x.html", "http://h/d/"},
        {"http://h/d/page.php?f=x.html", "http://h/d"},
        {"http://h/d/page.php#x.htm", "http://h/d"},
        {"http://h/d?x.html", "http://h"},
        {"http://h?a/b.html", "http://h"},
        {"http://h/a.html?", "http://h"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        pageDirectory(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// The extension runs from the last dot to the end, dot included, and a slash does not stop it. A
// non-empty result therefore doesn't prove that the last segment has an extension, as
// ".com/dir/page" shows.
TEST(UrlHelpers, ExtensionOf) {
    const Case cases[] = {
        {"http://h/a/b.JPG", ".JPG"},
        {"http://www.h.com/dir/page", ".com/dir/page"},
        {"nodot", ""},
        {"x.tar.gz", ".gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionOf(c.in), c.out) << c.in;
}

// The dot is part of the match, so "jpg" and "apng" as whole names don't count, while a bare
// ".png" does.
TEST(UrlHelpers, PictureNames) {
    struct PictureCase {
        const char* address;
        bool picture;     // by default
        bool withMore;    // with morePictureTypes
    };
    const PictureCase cases[] = {
        {"http://h/a.jpg", true, true},
        {"http://h/a.GIF", true, true},
        {"http://h/a.JpG", true, true},
        {"http://h/a.jpeg", false, true},
        {"http://h/a.JPEG", false, true},
        {"http://h/a.jpe", false, true},
        {"http://h/a.png", false, true},
        {"http://h/a.PNG", false, true},
        {"http://h/a.webp", false, false},
        {"http://h/a.bmp", false, false},
        {"http://h/a.jpg.html", false, false},
        {"http://h/a.png?v=1", false, false}, // the caller drops only the fragment
        {"http://h/jpg", false, false},
        {"http://h/apng", false, false},
        {".png", false, true},
        {"", false, false},
    };
    for (const PictureCase& c : cases) {
        // The call with one argument and the one with an explicit false must agree, which pins the
        // default of the second parameter.
        EXPECT_EQ(endsInPictureName(c.address), c.picture) << c.address;
        EXPECT_EQ(endsInPictureName(c.address, false), c.picture) << c.address;
        EXPECT_EQ(endsInPictureName(c.address, true), c.withMore) << c.address << " (more types)";
    }
}

TEST(UrlHelpers, PercentEncodeUnsafe) {
    // A \x escape takes in all the hex digits that follow it. In a new row, a digit or a letter
    // from a to f right after such a byte needs the literal split in two.
    const Case cases[] = {
        {"http://h/a b.html", "http://h/a%20b.html"},
        {"http://h/caf\xc3\xa9.jpg", "http://h/caf%C3%A9.jpg"},          // UTF-8 as its bytes
        {"http://h/\xe4.gif", "http://h/%E4.gif"},                           // a Latin-1 byte too
        {"http://h/a\tb\r\nc\x01\x1f\x7f", "http://h/a%09b%0D%0Ac%01%1F%7F"},
        {"http://h/a%20b%zz%", "http://h/a%20b%zz%"}, // an existing % stays, once
        {"http://h/p?q=a b#f g", "http://h/p?q=a%20b#f%20g"},
        {"http://h/~a/<b>\"{|}^`", "http://h/~a/<b>\"{|}^`"}, // printable ASCII stays
        {"\xff", "%FF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        percentEncodeUnsafe(s);
        EXPECT_EQ(s, c.out) << c.in;
        // A second pass must change nothing. If "%" were encoded as well, "a%20b" would turn into
        // "a%2520b" here.
        percentEncodeUnsafe(s);
        EXPECT_EQ(s, c.out) << c.in << " (encoded twice)";
    }
    // A zero byte would end the text of a Case row, so this one stands outside the table. The
    // length of 3 is needed too, as without it the string would be just "a".
    std::string zero("a\0b", 3);
    percentEncodeUnsafe(zero);
    EXPECT_EQ(zero, "a%00b");
}

// Only the path is rewritten; what follows the first "?" or "#" stays as it is. In
// "/mod/./../../images/up.gif" the "." drops out, the first ".." takes away "mod" and the second
// finds nothing left to remove. A final "." or ".." leaves the slash before it.
TEST(UrlHelpers, NormalizeUrl) {
    const Case cases[] = {
        {"http://h/a/b/../c.htm", "http://h/a/c.htm"},
        {"http://h/a/b/../../c.htm", "http://h/c.htm"}, // every step resolved
        {"http://h/a/b/c/../../../d", "http://h/d"},
        {"http://h/../c.htm", "http://h/c.htm"}, // never above the host
        {"http://h/a/../../../c.htm", "http://h/c.htm"},
        {"http://h//a///b.gif", "http://h/a/b.gif"},
        {"http://h/a//", "http://h/a/"}, // also within the last characters
        {"http://h//ab", "http://h/ab"},
        {"http://h/a/../", "http://h/"},
        {"https://h:8443/x//y/../z.jpg", "https://h:8443/x/z.jpg"},
        {"HTTP://h/a/../b", "HTTP://h/b"},
        {"http://h/a/b.php?u=http://x//y/../z", "http://h/a/b.php?u=http://x//y/../z"},
        {"http://h/a/../b#frag/../x", "http://h/b#frag/../x"},
        {"http://h?q=//", "http://h?q=//"},
        {"http://h", "http://h"},
        // Dot segments as RFC 3986 removes them: "./" walked every page twice.
        {"http://h/a/..", "http://h/"},
        {"http://h/a/b/.", "http://h/a/b/"},
        {"http://h/a/./b", "http://h/a/b"},
        {"http://h/./", "http://h/"},
        {"http://h/mod/./../../images/up.gif", "http://h/images/up.gif"},
        {"http://h/a/.b/..c", "http://h/a/.b/..c"}, // names, not steps
        {"abc", "abc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        normalizeUrl(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// The two slashes of the scheme survive even when nothing follows them, and so do double slashes
// in a query.
TEST(UrlHelpers, CollapseSlashes) {
    const Case cases[] = {
        {"http://h//a///b.jpg", "http://h/a/b.jpg"},
        {"http://h/a//", "http://h/a/"},
        {"https://h//x.gif", "https://h/x.gif"},
        {"http://h/a.jpg?x=//y", "http://h/a.jpg?x=//y"},
        {"http://", "http://"},
        {"x", "x"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        collapseSlashes(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(UrlHelpers, SchemesIgnoreCase) {
    const Case absolute[] = {
        {"http://h/", "1"},  {"HTTP://h/", "1"}, {"https://h/", "1"}, {"HtTpS://h/", "1"},
        {"httpx://h/", "0"}, {"https:/h", "0"},  {"/a/b", "0"},       {"http", "0"},
        {"http_logo.gif", "0"}, {"httpdocs/a.gif", "0"}, {"http:foo", "0"}, {"//h/x", "0"},
    };
    // The flag is made a std::string because == on two char pointers would compare addresses, not
    // text.
    for (const Case& c : absolute)
        EXPECT_EQ(isAbsoluteAddress(c.in), std::string(c.out) == "1") << c.in;
    // The result is the index just past "://". Without a scheme it is the length of the text, 3
    // for "h/x", and not 0.
    EXPECT_EQ(schemeEnd("HTTPS://h/x"), 8u);
    EXPECT_EQ(schemeEnd("http://h"), 7u);
    EXPECT_EQ(schemeEnd("h/x"), 3u);
}

} // namespace
