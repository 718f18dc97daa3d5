// PageScan: the page scanner as a pure function of a page's text, its base address and its
// options. It is a plain text scan, not an HTML parser: three passes over the text, each
// looking for a few case-insensitive markers and the double-quoted value after them, anywhere
// in the text (comments and scripts included). It fetches nothing and logs nothing; the walk
// pulls the items one at a time and acts on each before it asks for the next, so the order of
// the items is the order of the walk.
//
// Order of the items: pass 1, the pictures embedded with "<IMG ... SRC ... = \"...\"" in text
// order, then one NoMoreImages; pass 2, every "HREF = \"...\"" in text order; pass 3, every
// "<FRAME " ... "SRC" ... "=" ... "\"...\"" in text order. Malformed markers come where they
// stand in their pass. With widerPictureSources, pass 1 also yields the pictures that
// PictureSources finds (srcset, data-src, data-srcset, data-original, background, CSS url(),
// see picture_sources.h), merged with the IMG SRC pictures in text order: an IMG SRC item
// stands where its "<IMG" stands, another where its attribute (or a block's "url(") stands.
// The IMG SRC search also finds the "src" of "data-src" and "srcset"; what it took from there
// is not yielded a second time when the other reading of the same text gives the same address
// (other repeats of an address are left to the walk's rules).
//
// Every value becomes an address the same way: its character references decoded and its
// surrounding white space trimmed (attribute_value.h); then a value beginning with "http://"
// or "https://" (any case) is an address of its own, "//host/path" takes the base's scheme,
// "/path" goes after the base's site, anything else after the base and a "/"; the result is
// made fit for a request line (percentEncodeUnsafe) and normalized (normalizeUrl). A picture
// is a value that ends in a picture name (endsInPictureName with morePictureTypes) once its
// fragment is dropped; a query is part of the name, so "x.gif?v=1" is none.
#pragma once

#include "picture_sources.h"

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
    // Image, Link, Frame: the address to hand on, absolute, normalized and percent-encoded
    // (see above). It keeps the value's query and fragment.
    std::string address;
    // Malformed: the exact log line, e.g. "Error:  malformed HREF=\"...\", missing =".
    std::string text;

    friend bool operator==(const PageItem&, const PageItem&) = default;
};

struct ScanOptions {
    // Pass 1 also yields the pictures of srcset, data-*, background and CSS url().
    bool widerPictureSources = true;
    // ".jpeg", ".jpe" and ".png" are pictures too, beside ".jpg" and ".gif".
    bool morePictureTypes = false;
};

class PageScan {
public:
    // The text ends at its first zero byte. The base is the scanned page's address after
    // pageDirectory; a query or fragment on it is dropped.
    PageScan(std::string text, std::string base, ScanOptions options = {});

    // The next item, false once the three passes are done.
    bool next(PageItem& item);

    // Bytes this scan holds (its text and base), for the walk's memory budget. It stays the
    // same for the whole scan; the working copies a scan makes on the way (at most one decoded
    // attribute value and three addresses) are not counted.
    std::size_t heldBytes() const { return text_.capacity() + base_.capacity(); }

private:
    enum class Pass { pictures, links, frames, done };

    // An item of pass 1 not yet handed on, where it stands in the text and where the text of
    // its value begins (none for a malformed marker).
    struct Pending {
        bool ready = false;
        bool finished = false;
        std::size_t at = 0;
        std::size_t valueAt = noValue;
        PageItem item;
    };
    static constexpr std::size_t noValue = static_cast<std::size_t>(-1);

    bool nextPicture(PageItem& item);
    bool nextImgPicture(Pending& pending);
    bool takenByImg(const Pending& other) const;
    bool nextLink(PageItem& item);
    bool nextFrame(PageItem& item);
    // Moves `length` characters on and finds `what` from there; when it is missing, the
    // position stays just past and the answer is false.
    bool skipThenFind(std::size_t length, const char* what);
    // Marker search from `from`, remembering where a search already failed (see the source).
    long find(const char* pattern, long from);
    std::string quotedValue();
    bool isPicture(const std::string& value) const;

    std::string text_;
    std::string base_;
    ScanOptions options_;
    Pass pass_ = Pass::pictures;
    long at_ = 0;
    std::vector<std::pair<const char*, long>> missingFrom_; // pattern, no match from here on
    PictureSources sources_;
    Pending img_;   // the next IMG SRC picture
    Pending other_; // the next picture PictureSources found
    // The IMG SRC picture handed on last: where its value begins, and its address.
    std::size_t lastImgValueAt_ = noValue;
    std::string lastImgAddress_;
};
