/*
 * Reads a page's text as a small state machine: next() loops on mode_, moving at_ forward, until a
 * step yields a picture or the text ends. From plain text startTag() enters a tag, readAttribute()
 * takes its attributes one by one, and endTag() chooses what follows: text again, or the CSS of a
 * style block. A style attribute is a detour, searched in the decoded copy css_ while at_ already
 * stands behind it. The state lives in the object, so a call resumes where the last one stopped,
 * and one object serves one scan of one text.
 */
#include "picture_sources.h"

#include "attribute_value.h"
#include "srcset.h"
#include "url_helpers.h"

#include <string_view>

namespace {
// ASCII only, whatever the locale. next() uses it to tell a start tag from another "<": "<img"
// opens one, "a < b" and "</p>" do not.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `name` against a lower-case name, ASCII letters without regard to case.
bool isName(std::string_view name, std::string_view lowerName) {
    // Only `name` is folded, so a capital in `lowerName` would never match. The size test also
    // keeps the index below within both.
    if (name.size() != lowerName.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (lowerAscii(name[k]) != lowerName[k])
            return false;
    return true;
}

// Searches that stop at `end`: a block's or a value's own end, never the rest of the page.
std::size_t findIn(const std::string& text, char c, std::size_t from, std::size_t end) {
    // Giving `end` instead of npos lets a caller cut out a value whose closing character is
    // missing: it then runs up to `end`.
    const std::size_t at = std::string_view(text).substr(0, end).find(c, from);
    return at == std::string_view::npos ? end : at;
}

std::size_t findNoCaseIn(const std::string& text, std::string_view lowerPattern, std::size_t from,
                         std::size_t end) {
    if (end < lowerPattern.size())
        return end;
    // The whole pattern must fit before `end`, so a match begins earlier than that and a result
    // equal to `end` can only mean none.
    for (std::size_t at = from; at + lowerPattern.size() <= end; ++at)
        if (isName(std::string_view(text).substr(at, lowerPattern.size()), lowerPattern))
            return at;
    return end;
}

// A character that may stand in a CSS name: "myurl(" is another function, not url().
bool isCssNameCharacter(char c) {
    // The cast matters where char is signed: a byte of a UTF-8 letter is negative there and would
    // fail the comparison with 0x80.
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The next "url(...)" between `from` and `end`: its value (in quotes or not) and where it
// began; `from` moves past it, to `end` when there is none.
bool nextCssUrl(const std::string& text, std::size_t& from, std::size_t end, std::string& value,
                std::size_t& at, std::size_t& valueAt) {
    for (;;) {
        const std::size_t url = findNoCaseIn(text, "url(", from, end);
        if (url == end) {
            from = end;
            return false;
        }
        // Moved on before the name test, so a rejected match is not found again and the loop makes
        // progress.
        from = url + 4;
        if (url > 0 && isCssNameCharacter(text[url - 1]))
            continue;
        std::size_t p = from;
        while (p < end && isHtmlWhiteSpace(text[p]))
            ++p;
        std::size_t valueFrom = p;
        std::size_t valueEnd;
        if (p < end && (text[p] == '"' || text[p] == '\'')) {
            // A quoted value ends at the same quote that opened it, so url("a(1).jpg") keeps its
            // brackets. Without quotes the first ")" ends it.
            valueFrom = p + 1;
            valueEnd = findIn(text, text[p], valueFrom, end);
        } else {
            valueEnd = findIn(text, ')', valueFrom, end);
        }
        // One past the closing quote or bracket, but not beyond `end`. After a quoted value the
        // ")" is left over, and the next search passes it by.
        from = valueEnd < end ? valueEnd + 1 : end;
        value = std::string(trimHtmlWhiteSpace(
            std::string_view(text).substr(valueFrom, valueEnd - valueFrom)));
        at = url;
        valueAt = valueFrom;
        return true;
    }
}
} // namespace

bool PictureSources::isPicture(const std::string& value) const {
    // The fragment is dropped for the test only: "a.jpg#top" is tested as "a.jpg", and next()
    // hands out the value with its "#top".
    return endsInPictureName(withoutFragment(value), morePictureTypes_);
}

bool PictureSources::next(const std::string& text, PictureSource& source, ScanWork& work) {
    for (;;) {
        // Counts what the step before has read, and counts it once: with at_ going from 0 to 40
        // and then to 65, the work spent is 40, then 25. A refusal puts at_ at the end of the
        // text, so later calls find nothing either.
        if (at_ > spentTo_) {
            const bool goOn = work.spend(at_ - spentTo_);
            spentTo_ = at_;
            if (!goOn) {
                at_ = text.size();
                mode_ = Mode::text;
                return false;
            }
        }
        switch (mode_) {
        case Mode::styleAttribute: {
            std::string value;
            std::size_t at = 0;
            std::size_t valueAt = 0;
            if (nextCssUrl(css_, cssAt_, css_.size(), value, at, valueAt)) {
                if (isPicture(value)) {
                    // css_ is decoded, so offsets in it do not match the page. The attribute's own
                    // positions are given instead, the same for every url() of one attribute.
                    source = {std::move(value), cssKey_, cssValueAt_};
                    return true;
                }
                continue;
            }
            css_ = std::string(); // its memory too
            // at_ was moved past the attribute before the detour, so reading goes on with the next
            // attribute of the same tag.
            mode_ = Mode::tag;
            continue;
        }
        case Mode::styleBlock: {
            std::string value;
            std::size_t at = 0;
            std::size_t valueAt = 0;
            if (nextCssUrl(text, at_, blockEnd_, value, at, valueAt)) {
                if (isPicture(value)) {
                    source = {std::move(value), at, valueAt};
                    return true;
                }
                continue;
            }
            // The search has left at_ on blockEnd_; if a "</style" stands there, text mode steps
            // over its "<" as over that of any end tag.
            mode_ = Mode::text;
            continue;
        }
        case Mode::tag: {
            bool found = false;
            if (!readAttribute(text, source, found))
                endTag(text);
            else if (found)
                return true;
            continue;
        }
        case Mode::text: {
            const std::size_t open = at_ < text.size() ? text.find('<', at_) : std::string::npos;
            if (open == std::string::npos) {
                at_ = text.size();
                return false;
            }
            if (text.compare(open, 4, "<!--") == 0) {
                // From the "--" of the opening, so "<!-->" is a whole comment, as in HTML.
                const std::size_t close = text.find("-->", open + 2);
                // A comment that is never closed hides the rest of the text.
                at_ = close == std::string::npos ? text.size() : close + 3;
            } else if (open + 1 < text.size() && isLetter(text[open + 1])) {
                startTag(text, open);
            } else {
                at_ = open + 1; // an end tag, "<!DOCTYPE", or a "<" of the text
            }
            continue;
        }
        }
    }
}

void PictureSources::startTag(const std::string& text, std::size_t open) {
    std::size_t end = open + 1;
    while (end < text.size() && !isHtmlWhiteSpace(text[end]) && text[end] != '/' && text[end] != '>')
        ++end;
    const std::string_view name = std::string_view(text).substr(open + 1, end - open - 1);
    // Only the tags that change the reading are told apart: img and source for `srcset`, style and
    // script for what follows their ">".
    tag_ = isName(name, "img")      ? Tag::img
           : isName(name, "source") ? Tag::source
           : isName(name, "style")  ? Tag::style
           : isName(name, "script") ? Tag::script
                                    : Tag::other;
    at_ = end;
    mode_ = Mode::tag;
}

void PictureSources::endTag(const std::string& text) {
    mode_ = Mode::text;
    if (tag_ == Tag::script) {
        // at_ stops on the "</script" itself, so a "<img" written inside the script is not taken
        // for a tag. With no closing tag the rest of the text is skipped.
        const long close = findNoCase(text, "</script", static_cast<long>(at_));
        at_ = close < 0 ? text.size() : static_cast<std::size_t>(close);
    } else if (tag_ == Tag::style) {
        const long close = findNoCase(text, "</style", static_cast<long>(at_));
        // Fixed once, before the first search, so that a quote left open in the CSS cannot carry
        // nextCssUrl() into the page behind the block.
        blockEnd_ = close < 0 ? text.size() : static_cast<std::size_t>(close);
        mode_ = Mode::styleBlock;
    }
}

bool PictureSources::readAttribute(const std::string& text, PictureSource& source, bool& found) {
    const std::size_t n = text.size();
    // A "/" separates attributes as white space does, so the one in "<br/>" is not read as a name.
    while (at_ < n && (isHtmlWhiteSpace(text[at_]) || text[at_] == '/'))
        ++at_;
    if (at_ >= n)
        return false;
    if (text[at_] == '>') {
        ++at_;
        return false;
    }
    const std::size_t nameFrom = at_;
    ++at_; // the first character of a name may be anything, an "=" too
    while (at_ < n && !isHtmlWhiteSpace(text[at_]) && text[at_] != '/' && text[at_] != '>' &&
           text[at_] != '=')
        ++at_;
    const std::string_view name = std::string_view(text).substr(nameFrom, at_ - nameFrom);

    std::size_t p = at_;
    while (p < n && isHtmlWhiteSpace(text[p]))
        ++p;
    if (p >= n || text[p] != '=')
        return true; // a name alone: no value
    ++p;
    while (p < n && isHtmlWhiteSpace(text[p]))
        ++p;
    std::string_view raw;
    std::size_t valueFrom = p;
    if (p < n && (text[p] == '"' || text[p] == '\'')) {
        valueFrom = p + 1;
        const std::size_t close = findIn(text, text[p], valueFrom, n);
        raw = std::string_view(text).substr(valueFrom, close - valueFrom);
        at_ = close < n ? close + 1 : n;
    } else {
        // A "/" does not end an unquoted value, so background=/img/a.jpg is read whole.
        while (p < n && !isHtmlWhiteSpace(text[p]) && text[p] != '>')
            ++p;
        raw = std::string_view(text).substr(valueFrom, p - valueFrom);
        at_ = p;
    }

    std::string value;
    if ((isName(name, "srcset") && (tag_ == Tag::img || tag_ == Tag::source)) ||
        isName(name, "data-srcset")) {
        value = largestSrcsetCandidate(decodeCharacterReferences(raw),
                                       [this](const std::string& v) { return isPicture(v); });
    } else if (isName(name, "data-src") || isName(name, "data-original") ||
               isName(name, "background")) {
        value = attributeValue(raw);
        if (!isPicture(value))
            value.clear();
    } else if (isName(name, "style")) {
        // Decoded first, so that url(&quot;a.jpg&quot;) is searched as url("a.jpg"). `found` stays
        // false, as no url() has been looked at yet; next() sees the new mode_ and reads the copy
        // before the tag's next attribute.
        css_ = decodeCharacterReferences(raw);
        cssAt_ = 0;
        cssKey_ = nameFrom;
        cssValueAt_ = valueFrom;
        mode_ = Mode::styleAttribute;
        return true;
    }
    if (!value.empty()) {
        source = {std::move(value), nameFrom, valueFrom};
        found = true;
    }
    return true;
}
