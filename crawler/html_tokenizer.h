// HtmlTokenizer: the start tags of a page, read by the HTML tokenization rules, one at a time.
// What the rules make of the rest is skipped the way a browser skips it: text, comments
// ("<!--" to "-->" or "--!>", and "<!-->" at once), bogus comments ("<!x", "<?x", "</1" to the
// next ">"), doctypes, end tags (their attributes included), CDATA sections inside svg or math,
// and the contents of the raw-text elements (script, style, xmp, iframe, noembed, noframes;
// textarea and title as RCDATA) up to their own end tag; after plaintext nothing is a tag.
// Attribute values may be double-quoted, single-quoted or unquoted; a tag still open at the
// end of the text is no tag, and of two attributes of the same name the first counts.
//
// The tokenizer keeps only its place in the text and the tag it is reading, and never goes
// back: a read of the whole text is one pass, however hostile it is.
#pragma once

#include "scan_work.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct HtmlAttribute {
    std::string name;         // in lower case
    std::size_t at = 0;       // where its name begins
    std::size_t valueAt = 0;  // where its value's text begins
    std::size_t valueEnd = 0; // and ends (no value: both where the name ends)
};

struct HtmlTag {
    std::string name; // in lower case
    std::size_t at = 0; // where its "<" stands
    std::vector<HtmlAttribute> attributes;
    // A raw-text element's contents (a style block's CSS): [contentAt, contentEnd).
    std::size_t contentAt = 0;
    std::size_t contentEnd = 0;

    // The attribute of that (lower-case) name, or null.
    const HtmlAttribute* attribute(std::string_view lowerName) const;
};

class HtmlTokenizer {
public:
    // The next start tag, false at the end (or once `work` says the scan is to end). Every
    // call is given the same text.
    bool next(const std::string& text, HtmlTag& tag, ScanWork& work);

    static std::string_view rawValue(const std::string& text, const HtmlAttribute& attribute) {
        return std::string_view(text).substr(attribute.valueAt,
                                             attribute.valueEnd - attribute.valueAt);
    }

private:
    // From a tag's name on: its attributes, up to and past its ">". False when the text ends
    // first.
    bool readTag(const std::string& text, HtmlTag& tag, bool keep);
    void skipToGreaterThan(const std::string& text);
    void skipComment(const std::string& text);
    void skipRawText(const std::string& text, HtmlTag& tag);

    std::size_t at_ = 0;
    int foreign_ = 0;       // svg and math elements open: CDATA sections are read there
    bool plaintext_ = false;
};
