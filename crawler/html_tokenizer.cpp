/*
 * Finds the start tags in HTML text and notes where their attribute values and raw contents lie,
 * without copying those out. next() jumps from "<" to "<" and lets the character after it decide:
 * readTag() for tags, the skip methods for comments and the like. Each of them starts from at_ and
 * leaves it behind what it used up. at_, foreign_ and plaintext_ last from call to call, so one
 * tokenizer serves one text, read from its start.
 */
#include "html_tokenizer.h"

#include <cstring>

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length is checked first, so the loop cannot read past the text. Only the text's side is
// folded; the word must be in lower case.
bool startsNoCase(const std::string& text, std::size_t at, const char* lowerWord) {
    const std::size_t n = std::strlen(lowerWord);
    if (at + n > text.size())
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (lower(text[at + k]) != lowerWord[k])
            return false;
    return true;
}

enum class Content { normal, raw, plaintext };

// The name is compared as it stands, which works because readTag() has put it in lower case.
Content contentOf(const std::string& name) {
    static const char* const raw[] = {"script", "style",    "xmp",      "iframe",
                                      "noembed", "noframes", "textarea", "title"};
    for (const char* r : raw)
        if (name == r)
            return Content::raw;
    return name == "plaintext" ? Content::plaintext : Content::normal;
}
} // namespace

// The pointer leads into the attributes vector, so it is good only until the vector changes;
// next() clears it when it fills the same tag again.
const HtmlAttribute* HtmlTag::attribute(std::string_view lowerName) const {
    for (const HtmlAttribute& a : attributes)
        if (a.name == lowerName)
            return &a;
    return nullptr;
}

bool HtmlTokenizer::next(const std::string& text, HtmlTag& tag, ScanWork& work) {
    const std::size_t n = text.size();
    while (at_ < n && !plaintext_) {
        const std::size_t from = at_;
        bool found = false;
        const std::size_t open = text.find('<', at_);
        // A "<" as the very last character opens nothing. Ending here also makes the read of
        // text[at_] below valid.
        if (open == std::string::npos || open + 1 >= n) {
            at_ = n;
        } else {
            at_ = open + 1;
            const char c = text[at_];
            if (isLetter(c)) {
                // The caller may pass the same tag each time, and readTag() appends to the name
                // and the attributes, so both must be emptied first.
                tag.name.clear();
                tag.attributes.clear();
                tag.at = open;
                tag.contentAt = tag.contentEnd = 0;
                if (readTag(text, tag, true)) {
                    if (tag.name == "svg" || tag.name == "math")
                        ++foreign_;
                    const Content content = contentOf(tag.name);
                    if (content == Content::raw)
                        skipRawText(text, tag);
                    else if (content == Content::plaintext)
                        plaintext_ = true;
                    found = true;
                }
            } else if (c == '/') {
                if (at_ + 1 < n && isLetter(text[at_ + 1])) {
                    // An end tag is read into a tag of its own, leaving the caller's untouched. It
                    // goes through readTag() so that a ">" inside a quoted value does not end it
                    // early.
                    HtmlTag end;
                    ++at_;
                    if (readTag(text, end, false) && (end.name == "svg" || end.name == "math") &&
                        foreign_ > 0)
                        --foreign_;
                } else if (at_ + 1 < n && text[at_ + 1] == '>') {
                    at_ += 2; // "</>" is nothing
                } else {
                    skipToGreaterThan(text); // "</1..." is a bogus comment
                }
            } else if (c == '!') {
                if (text.compare(at_, 3, "!--") == 0) {
                    skipComment(text);
                } else if (foreign_ > 0 && text.compare(at_, 8, "![CDATA[") == 0) {
                    const std::size_t close = text.find("]]>", at_ + 8);
                    at_ = close == std::string::npos ? n : close + 3;
                } else {
                    skipToGreaterThan(text); // a doctype, or a bogus comment
                }
            } else if (c == '?') {
                skipToGreaterThan(text);
            }
            // Anything else: the "<" was text.
        }
        // Each turn costs the characters passed plus one. When the work is used up, a tag found in
        // this turn is dropped, and at_ goes to the end so that later calls return false too.
        if (!work.spend(at_ - from + 1)) {
            at_ = n;
            return false;
        }
        if (found)
            return true;
    }
    return false;
}

// at_ must stand on the first letter of the name. The scan runs on p, and at_ is set only on
// leaving: past the ">" on success, at the end of the text on failure. With `keep` false the
// attributes are walked the same way but not stored.
bool HtmlTokenizer::readTag(const std::string& text, HtmlTag& tag, bool keep) {
    const std::size_t n = text.size();
    std::size_t p = at_;
    while (p < n && !isBlank(text[p]) && text[p] != '/' && text[p] != '>')
        tag.name += lower(text[p++]);
    for (;;) {
        while (p < n && (isBlank(text[p]) || text[p] == '/'))
            ++p;
        if (p >= n) {
            at_ = n; // the text ended inside the tag: no tag
            return false;
        }
        if (text[p] == '>') {
            at_ = p + 1;
            return true;
        }
        HtmlAttribute attribute;
        attribute.at = p;
        // The first character of a name may be anything but a blank, "/" or ">", "=" too.
        if (keep)
            attribute.name += lower(text[p]);
        // This character is taken without testing for "=", so each turn of the loop moves on by at
        // least one.
        ++p;
        while (p < n && !isBlank(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '=') {
            if (keep)
                attribute.name += lower(text[p]);
            ++p;
        }
        attribute.valueAt = attribute.valueEnd = p;
        // q looks ahead for an "=" while p stays at the name's end. In "disabled src=x" q stops on
        // the "s", so p is left alone and "src" is read as the next attribute.
        std::size_t q = p;
        while (q < n && isBlank(text[q]))
            ++q;
        if (q < n && text[q] == '=') {
            ++q;
            while (q < n && isBlank(text[q]))
                ++q;
            if (q < n && (text[q] == '"' || text[q] == '\'')) {
                // Only the same kind of quote closes the value, so in "a>b" the ">" belongs to it.
                const std::size_t close = text.find(text[q], q + 1);
                if (close == std::string::npos) {
                    at_ = n;
                    return false;
                }
                attribute.valueAt = q + 1;
                attribute.valueEnd = close;
                p = close + 1;
            } else {
                attribute.valueAt = q;
                // A "/" does not end an unquoted value: href=a/b> gives "a/b".
                while (q < n && !isBlank(text[q]) && text[q] != '>')
                    ++q;
                attribute.valueEnd = q;
                p = q;
            }
        }
        if (keep && tag.attribute(attribute.name) == nullptr)
            tag.attributes.push_back(std::move(attribute));
    }
}

void HtmlTokenizer::skipToGreaterThan(const std::string& text) {
    const std::size_t close = text.find('>', at_);
    at_ = close == std::string::npos ? text.size() : close + 1;
}

void HtmlTokenizer::skipComment(const std::string& text) {
    // at_ is on the "!" of "<!--"; "<!-->" and "<!--->" end at once.
    std::size_t p = at_ + 3;
    // The caller has matched "!--", so p is at most the text's length, which compare() accepts as
    // a start; a greater one would throw.
    if (text.compare(p, 1, ">") == 0) {
        at_ = p + 1;
        return;
    }
    if (text.compare(p, 2, "->") == 0) {
        at_ = p + 2;
        return;
    }
    for (;;) {
        const std::size_t dashes = text.find("--", p);
        if (dashes == std::string::npos) {
            at_ = text.size();
            return;
        }
        if (text.compare(dashes + 2, 1, ">") == 0) {
            at_ = dashes + 3;
            return;
        }
        if (text.compare(dashes + 2, 2, "!>") == 0) {
            at_ = dashes + 4;
            return;
        }
        // Moving on by one dash only lets runs of dashes close the comment: in "a--->" the pair at
        // 1 is followed by "-", but the pair at 2 is followed by ">", and at_ becomes 5.
        p = dashes + 1;
    }
}

void HtmlTokenizer::skipRawText(const std::string& text, HtmlTag& tag) {
    // Up to "</name" followed by a blank, "/" or ">", in any case.
    const std::size_t n = text.size();
    tag.contentAt = at_;
    std::size_t p = at_;
    for (;;) {
        const std::size_t close = text.find("</", p);
        // An element that is never closed has the rest of the text as its contents, and next()
        // still reports its tag.
        if (close == std::string::npos) {
            tag.contentEnd = at_ = n;
            return;
        }
        const std::size_t after = close + 2 + tag.name.size();
        // The character after the name is tested too, so "</scripts>" does not close a script.
        // When the text ends right after the name, `after` equals n and is not used as an index.
        if (startsNoCase(text, close + 2, tag.name.c_str()) &&
            (after >= n || isBlank(text[after]) || text[after] == '/' || text[after] == '>')) {
            tag.contentEnd = close;
            at_ = close; // the end tag is read as any other
            return;
        }
        p = close + 2;
    }
}
