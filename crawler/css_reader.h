// CssReader: the references a piece of CSS makes, as a browser's CSS tokenizer finds them:
// every url(...) (quoted or not) and every @import (of a string or a url()), in text order.
// Comments are skipped, and so are strings that are no import's: "url(x.gif)" inside a
// `content:` string fetches nothing. Escapes in a value are decoded ("\41" is "A", "\)" is
// ")"). The reader keeps its place and never goes back, so a whole read is one pass.
#pragma once

#include "scan_work.h"

#include <cstddef>
#include <string>

struct CssReference {
    enum class Kind { Url, Import };
    Kind kind = Kind::Url;
    std::string value;       // decoded, surrounding blanks trimmed; not yet resolved
    std::size_t at = 0;      // where "url(" or "@import" stands
    std::size_t valueAt = 0; // where the value's text begins
};

class CssReader {
public:
    // Reads text[from, end); every call is given the same text.
    CssReader(std::size_t from, std::size_t end) : at_(from), end_(end) {}

    // The next reference, false at the end (or once `work` says the scan is to end).
    bool next(const std::string& text, CssReference& reference, ScanWork& work);

private:
    bool readUrl(const std::string& text, std::size_t open, CssReference& reference);
    bool readImport(const std::string& text, std::size_t at, CssReference& reference);
    // From an opening quote: past the closing one (or the line's or text's end), the value
    // decoded into `value`.
    std::size_t readString(const std::string& text, std::size_t quote, std::string* value) const;
    std::size_t skipBlanksAndComments(const std::string& text, std::size_t at) const;

    std::size_t at_;
    std::size_t end_;
};
