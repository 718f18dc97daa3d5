// PageScan: the page scanner as a pure function of a page's text and its base address. It is a
// plain text scan, not an HTML parser: three passes over the text, each looking for a few
// case-insensitive markers and the double-quoted value after them, anywhere in the text
// (comments and scripts included). It fetches nothing and logs nothing; the walk pulls the
// items one at a time and acts on each before it asks for the next, so the order of the items
// is the order of the walk.
//
// Order of the items: pass 1, the pictures embedded with "<IMG ... SRC ... = \"...\"" in text
// order, then one NoMoreImages; pass 2, every "HREF = \"...\"" in text order; pass 3, every
// "<FRAME " ... "SRC" ... "=" ... "\"...\"" in text order. Malformed markers come where they
// stand in their pass.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct PageItem {
    enum class Kind {
        Image,        // an embedded picture: "Fetching image " + address
        NoMoreImages, // the end of the picture pass: "No more images found."
        Link,         // "Fetching link " + address
        Frame,        // "Fetching frame " + address
        Malformed     // a marker without its SRC, "=" or opening quote: text is the log line
    };
    Kind kind = Kind::NoMoreImages;
    // Image, Link, Frame: the address to hand on. A value beginning with "http" (any case) is
    // kept exactly as written; any other is made absolute against the base and normalized.
    std::string address;
    // Malformed: the exact log line, e.g. "Error:  malformed HREF=\"...\", missing =".
    std::string text;

    friend bool operator==(const PageItem&, const PageItem&) = default;
};

class PageScan {
public:
    // The text ends at its first zero byte. The base is the scanned page's address after
    // pageDirectory; a fragment on it is dropped.
    PageScan(std::string text, std::string base);

    // The next item, false once the three passes are done.
    bool next(PageItem& item);

    // Bytes this scan holds (its text and base), for the walk's memory budget.
    std::size_t heldBytes() const { return text_.capacity() + base_.capacity(); }

private:
    enum class Pass { pictures, links, frames, done };

    bool nextPicture(PageItem& item);
    bool nextLink(PageItem& item);
    bool nextFrame(PageItem& item);
    // Moves `length` characters on and finds `what` from there; when it is missing, the
    // position stays just past and the answer is false.
    bool skipThenFind(std::size_t length, const char* what);
    // Marker search from `from`, remembering where a search already failed (see the source).
    long find(const char* pattern, long from);
    std::string quotedValue();

    std::string text_;
    std::string base_;
    Pass pass_ = Pass::pictures;
    long at_ = 0;
    std::vector<std::pair<const char*, long>> missingFrom_; // pattern, no match from here on
};
