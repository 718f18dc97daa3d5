// TextScan: a page read as text, not as markup: three passes over the text, each looking for
// a few case-insensitive markers and the double-quoted value after them, anywhere in the text
// (comments and scripts included).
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
// Values are decoded and trimmed (attribute_value.h) and become addresses as page_scan.h
// says; a link whose value begins with "mailto" is none, nor is any value that leads nowhere.
// A link whose address names a stylesheet (namesStylesheet) is marked as one. Every search
// reads on from where the last one of its kind stopped, so a pass costs one read of the text.
#pragma once

#include "page_scan.h"
#include "picture_sources.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class TextScan : public Scanner {
public:
    // The text without zero bytes, the base without query or fragment (PageScan sees to both).
    TextScan(std::string text, std::string base, ScanOptions options);

    bool next(PageItem& item) override;
    std::size_t heldBytes() const override { return text_.capacity() + base_.capacity(); }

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
