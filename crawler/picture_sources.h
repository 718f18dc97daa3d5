// PictureSources: the pictures a page names outside "<IMG SRC", found one at a time by a small
// tag reader (not a full HTML parser):
//   - the largest picture of a `srcset` on `img` and `source` (the latter inside `<picture>`),
//     and of a `data-srcset` on any element;
//   - `data-src`, `data-original` and `background` values on any element;
//   - every CSS `url(...)` (in ' or " quotes or none) inside a `style` attribute and inside a
//     `<style>...</style>` block.
// Attribute values may be double-quoted, single-quoted or unquoted; their character references
// are decoded and their surrounding white space trimmed (attribute_value.h). A `<style>` block
// is raw text: no references are decoded there. Comments ("<!-- ... -->") and the inside of
// `<script>` are skipped, as a browser shows neither. Only values that pass the picture test
// (endsInPictureName on the value without its fragment) come out, as written; resolving them
// against the page is the caller's.
//
// The reader keeps its place in the text and never goes back, so a whole scan costs one pass
// over the text however hostile it is; it keeps a copy of at most one decoded style attribute.
#pragma once

#include "scan_work.h"

#include <cstddef>
#include <string>

struct PictureSource {
    std::string value;       // decoded and trimmed, not yet resolved
    std::size_t at = 0;      // where it stands: its attribute's name, or the "url(" of a block
    std::size_t valueAt = 0; // where the text it was read from begins (after a quote)
};

class PictureSources {
public:
    explicit PictureSources(bool morePictureTypes) : morePictureTypes_(morePictureTypes) {}

    // The next picture of `text` in text order, false at the end (or once `work` says the
    // scan is to end). Every call must be given the same text (the scanner that owns it may be
    // moved, so no pointer is kept).
    bool next(const std::string& text, PictureSource& source, ScanWork& work);

private:
    enum class Mode { text, tag, styleAttribute, styleBlock };
    enum class Tag { other, img, source, style, script };

    bool isPicture(const std::string& value) const;
    // One attribute of the tag at the position; false at the tag's end.
    bool readAttribute(const std::string& text, PictureSource& source, bool& found);
    void endTag(const std::string& text);
    void startTag(const std::string& text, std::size_t open);

    bool morePictureTypes_;
    Mode mode_ = Mode::text;
    Tag tag_ = Tag::other;
    std::size_t at_ = 0;
    std::size_t spentTo_ = 0;  // the reading counted so far
    std::size_t blockEnd_ = 0; // a <style> block: its end
    std::string css_;          // a style attribute: its decoded value
    std::size_t cssAt_ = 0;
    std::size_t cssKey_ = 0;     // where that attribute's name stands
    std::size_t cssValueAt_ = 0; // and its value
};
