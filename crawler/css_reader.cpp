/*
 * Scans a stretch of CSS for the addresses it refers to, one reference per call of next(). Each
 * turn of next() looks at the character at at_ and picks the branch that passes over the whole
 * comment, string, escape, name, url( or @import starting there, so a quote or "url(" inside a
 * comment is not read as one. readUrl() and readImport() move at_ themselves, while readString()
 * and skipBlanksAndComments() only return a position for their caller to use. at_ is kept between
 * calls, so each call goes on where the last one stopped.
 */
#include "css_reader.h"

#include "attribute_value.h"

#include <cstdint>

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// c must be a hex digit. Setting bit 0x20 folds "A" to "F" into lower case, so "B" and "b" both
// give 1 + 10 = 11.
int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A character that may stand in a CSS name: "myurl(" is another function, "@imports" no import.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// `lower` must already be in lower case, since only the text's side is folded. A word that would
// run past `end` does not match, even where the text goes on behind it.
bool matchesNoCase(const std::string& text, std::size_t at, std::size_t end, const char* lower) {
    for (std::size_t k = 0; lower[k]; ++k) {
        if (at + k >= end)
            return false;
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[k])
            return false;
    }
    return true;
}

// A code point CSS replaces: zero, a surrogate half, or past the last.
std::uint32_t usable(std::uint32_t cp) {
    return cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp;
}

// The escape whose backslash stands at `at` (with a character after it, not a line break),
// appended to `out`; the position after it.
std::size_t readEscape(const std::string& text, std::size_t at, std::size_t end, std::string& out) {
    std::size_t p = at + 1;
    if (!isHex(text[p])) {
        out += text[p];
        return p + 1;
    }
    std::uint32_t cp = 0;
    // Six digits at most keep cp within 0xFFFFFF, so it cannot overflow; usable() then replaces
    // what lies past the last code point. For "\41 B" cp becomes 4 * 16 + 1 = 65, "A", and the
    // blank is taken too, leaving p on "B".
    for (int digits = 0; digits < 6 && p < end && isHex(text[p]); ++digits, ++p)
        cp = cp * 16 + static_cast<std::uint32_t>(hexValue(text[p]));
    appendUtf8(out, usable(cp));
    if (p < end && isBlank(text[p]))
        ++p; // the blank that ends a hex escape belongs to it
    return p;
}

std::string trimmed(const std::string& value) {
    std::size_t b = 0;
    std::size_t e = value.size();
    while (b < e && isBlank(value[b]))
        ++b;
    while (e > b && isBlank(value[e - 1]))
        --e;
    return value.substr(b, e - b);
}
} // namespace

bool CssReader::next(const std::string& text, CssReference& reference, ScanWork& work) {
    // The branches below index text up to end_, so a range reaching past the text is cut here
    // first.
    if (end_ > text.size())
        end_ = text.size();
    while (at_ < end_) {
        const std::size_t from = at_;
        const char c = text[at_];
        bool found = false;
        if (c == '/' && at_ + 1 < end_ && text[at_ + 1] == '*') {
            const std::size_t close = text.find("*/", at_ + 2);
            at_ = close == std::string::npos || close + 2 > end_ ? end_ : close + 2;
        } else if (c == '"' || c == '\'') {
            at_ = readString(text, at_, nullptr);
        } else if (c == '\\') {
            // The escaped character goes with its backslash, so an escaped quote opens no string.
            at_ = at_ + 2 <= end_ ? at_ + 2 : end_;
        } else if (c == '@' && matchesNoCase(text, at_ + 1, end_, "import") &&
                   !(at_ + 7 < end_ && isNameCharacter(text[at_ + 7]))) {
            found = readImport(text, at_, reference);
        } else if ((c == 'u' || c == 'U') && matchesNoCase(text, at_, end_, "url(") &&
                   !(at_ > 0 && isNameCharacter(text[at_ - 1]))) {
            // Names are passed over whole, so the look back matters after an escape: in "\6url("
            // the two characters skipped leave at_ on the "u", and the "6" before it shows that
            // the name began earlier.
            found = readUrl(text, at_, reference);
        } else if (isNameCharacter(c)) {
            // A whole name at once, so "myurl(" is never read from its "u".
            while (at_ < end_ && isNameCharacter(text[at_]))
                ++at_;
        } else {
            ++at_;
        }
        // The step is charged by the characters it passed. When the work is used up, a reference
        // found in this very step is dropped, and at_ goes to end_ so that later calls return
        // false as well.
        if (!work.spend(at_ - from)) {
            at_ = end_;
            return false;
        }
        if (found)
            return true;
    }
    return false;
}

std::size_t CssReader::readString(const std::string& text, std::size_t quote,
                                  std::string* value) const {
    const char close = text[quote];
    std::size_t p = quote + 1;
    while (p < end_) {
        const char c = text[p];
        if (c == close)
            return p + 1;
        if (c == '\n' || c == '\r' || c == '\f')
            return p; // a bad string ends at the line's end
        if (c == '\\') {
            if (p + 1 >= end_)
                return end_;
            const char after = text[p + 1];
            if (after == '\n' || after == '\r' || after == '\f') {
                p += 2; // a line continued
                continue;
            }
            // Without a value to fill, two characters are enough: further hex digits of the escape
            // cannot close the string.
            if (value)
                p = readEscape(text, p, end_, *value);
            else
                p += 2;
            continue;
        }
        if (value)
            *value += c;
        ++p;
    }
    return end_;
}

std::size_t CssReader::skipBlanksAndComments(const std::string& text, std::size_t at) const {
    while (at < end_) {
        if (isBlank(text[at])) {
            ++at;
        } else if (text[at] == '/' && at + 1 < end_ && text[at + 1] == '*') {
            const std::size_t close = text.find("*/", at + 2);
            at = close == std::string::npos || close + 2 > end_ ? end_ : close + 2;
        } else {
            break;
        }
    }
    return at;
}

bool CssReader::readUrl(const std::string& text, std::size_t open, CssReference& reference) {
    std::size_t p = open + 4;
    while (p < end_ && isBlank(text[p]))
        ++p;
    std::string value;
    // Taken before p moves on: for a quoted address it is the character after the quote, otherwise
    // the first one that is not blank.
    const std::size_t valueAt = p < end_ && (text[p] == '"' || text[p] == '\'') ? p + 1 : p;
    if (p < end_ && (text[p] == '"' || text[p] == '\'')) {
        // url("x"): a function with a string, closed by its ")".
        p = readString(text, p, &value);
        // Whatever stands between the string and the ")" is passed over and does not reach the
        // value.
        while (p < end_ && text[p] != ')')
            ++p;
    } else {
        // url(x): up to ")", escapes decoded; blanks may only trail.
        while (p < end_ && text[p] != ')') {
            if (text[p] == '\\' && p + 1 < end_ && text[p + 1] != '\n') {
                p = readEscape(text, p, end_, value);
                continue;
            }
            value += text[p];
            ++p;
        }
    }
    // A url( left open takes the rest of the range and is still reported, as is an empty "url()",
    // whose value is empty.
    at_ = p < end_ ? p + 1 : end_;
    reference = {CssReference::Kind::Url, trimmed(value), open, valueAt};
    return true;
}

bool CssReader::readImport(const std::string& text, std::size_t at, CssReference& reference) {
    std::size_t p = skipBlanksAndComments(text, at + 7);
    if (p < end_ && (text[p] == '"' || text[p] == '\'')) {
        std::string value;
        at_ = readString(text, p, &value);
        reference = {CssReference::Kind::Import, trimmed(value), at, p + 1};
        return true;
    }
    if (matchesNoCase(text, p, end_, "url(")) {
        readUrl(text, p, reference);
        // readUrl() has filled in the value, valueAt and at_; only the kind and the start change,
        // so that `at` names the "@import" and not the "url(" behind it.
        reference.kind = CssReference::Kind::Import;
        reference.at = at;
        return true;
    }
    // Neither a string nor a url( follows, so only the word itself is passed and next() reads on
    // right after it.
    at_ = at + 7;
    return false;
}
