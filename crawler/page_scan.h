// PageScan: what a page or a stylesheet names, as a pure function of its text, its base
// address and the options. It fetches nothing and logs nothing; the walk pulls the items one at
// a time and acts on each before it asks for the next, so the order of the items is the order
// of the walk.
//
// A page is read one of two ways:
//   - as text (text_scan.h), the default: markers and double-quoted values found anywhere in
//     the text, comments and scripts included, malformed markers reported;
//   - as markup (markup_scan.h, ScanOptions::readMarkup): tags and their attributes as a
//     browser's tokenizer reads them, nothing from text, comments or scripts.
// Both give their items in the same three passes: the pictures, then one NoMoreImages, then
// the links, then the frames. A stylesheet (stylesheet_scan.h) gives its pictures (url()) and
// the stylesheets it imports (@import) in text order.
//
// Every value becomes an address the same way (scan_address.h); a value that leads nowhere
// (empty, only a fragment, another scheme than http or https) is no item at all. A picture is
// a value that ends in a picture name (endsInPictureName with morePictureTypes) once its
// fragment is dropped; a query is part of the name, so "x.gif?v=1" is none.
#pragma once

#include "scan_work.h"

#include <cstddef>
#include <memory>
#include <string>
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
    // Image, Link, Frame: the address to hand on, absolute, normalized and percent-encoded.
    // It keeps the value's query and fragment.
    std::string address;
    // Malformed: the exact log line, e.g. "Error:  malformed HREF=\"...\", missing =".
    std::string text;
    // A Link to a stylesheet: its name ends in ".css", the markup says rel=stylesheet, or a
    // stylesheet imports it.
    bool stylesheet = false;

    friend bool operator==(const PageItem&, const PageItem&) = default;
};

struct ScanOptions {
    // Pass 1 also yields the pictures of srcset, data-*, background and CSS url().
    bool widerPictureSources = true;
    // ".jpeg", ".jpe" and ".png" are pictures too, beside ".jpg" and ".gif".
    bool morePictureTypes = false;
    // The page is read as markup, not as text.
    bool readMarkup = false;
};

// What a text is: a page, or a stylesheet.
enum class ScanText { Page, Stylesheet };

// One way of reading a text, behind PageScan.
class Scanner {
public:
    virtual ~Scanner() = default;
    virtual bool next(PageItem& item) = 0;
    virtual std::size_t heldBytes() const = 0;
    ScanWork work;
    // The addresses of embedded pictures passed over for their type (".png" without
    // morePictureTypes), not yet taken.
    std::vector<std::string> otherTypes;
    // Notes a picture value (decoded and trimmed) that failed the picture test, when only its
    // type failed it.
    void noteOtherType(const std::string& base, const std::string& value,
                       bool morePictureTypes);
};

class PageScan {
public:
    // The text ends at its first zero byte. The base is the scanned text's address after
    // pageDirectory; a query or fragment on it is dropped.
    PageScan(std::string text, std::string base, ScanOptions options = {},
             ScanText what = ScanText::Page);

    // The next item, false once the text is done (or the scan was ended by giveWay).
    bool next(PageItem& item);

    // Bytes this scan holds (its text and base), for the walk's memory budget. It stays the
    // same for the whole scan; the working copies a scan makes on the way are not counted.
    std::size_t heldBytes() const { return scanner_->heldBytes(); }

    // Called every so much reading (ScanWork::quantum bytes); false ends the scan.
    void setGiveWay(ScanWork::GiveWay giveWay) { scanner_->work.setGiveWay(std::move(giveWay)); }
    // The bytes read so far: the scan's whole cost, which stays linear in the text.
    std::size_t work() const { return scanner_->work.done(); }
    // The embedded pictures passed over so far for their type alone (".png", ".jpeg" and
    // ".jpe" without morePictureTypes), each address once taken.
    std::vector<std::string> takeOtherTypePictures() { return std::move(scanner_->otherTypes); }

private:
    std::unique_ptr<Scanner> scanner_;
    bool done_ = false;
};
