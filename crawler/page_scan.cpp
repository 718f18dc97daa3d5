#include "page_scan.h"

#include "url_helpers.h"

#include <cstring>
#include <utility>

namespace {
const char* const imgMissingSrc = "Error:  malformed <IMG SRC=\"...\">, missing SRC";
const char* const imgMissingEquals = "Error:  malformed <IMG SRC=\"...\">, missing =";
const char* const imgMissingQuote = "Error:  malformed <IMG SRC=\"...\">, missing first \"";
const char* const hrefMissingEquals = "Error:  malformed HREF=\"...\", missing =";
const char* const hrefMissingQuote = "Error:  malformed HREF=\"...\", missing first \"";
const char* const frameMissingSrc = "Error:  malformed <FRAME SRC=\"...\">, missing SRC";
const char* const frameMissingEquals = "Error:  malformed <FRAME SRC=\"...\">, missing =";
const char* const frameMissingQuote = "Error:  malformed <FRAME SRC=\"...\">, missing first \"";

// A value that is not an address of its own, made absolute against the page's base. A
// root-relative picture goes straight after the site; a root-relative link or frame gets one
// more "/", which normalizing folds away again.
std::string absoluteFrom(const std::string& base, const std::string& value, bool picture) {
    std::string address;
    if (!value.empty() && value[0] == '/')
        address = siteOf(base) + (picture ? "" : "/") + value;
    else
        address = base + "/" + value;
    normalizeUrl(address);
    return address;
}

// An address as the walk hands it on: one beginning with "http" exactly as written.
std::string addressFrom(const std::string& base, const std::string& value, bool picture) {
    return startsWithNoCase(value, "http") ? value : absoluteFrom(base, value, picture);
}

bool yield(PageItem& item, PageItem::Kind kind, std::string address) {
    item = PageItem{};
    item.kind = kind;
    item.address = std::move(address);
    return true;
}

bool malformed(PageItem& item, const char* text) {
    item = PageItem{};
    item.kind = PageItem::Kind::Malformed;
    item.text = text;
    return true;
}
} // namespace

PageScan::PageScan(std::string text, std::string base)
    // A base's fragment would swallow every value joined to it.
    : text_(std::move(text)), base_(withoutFragment(base)) {
    const std::size_t zero = text_.find('\0');
    if (zero != std::string::npos) {
        text_.erase(zero);
        text_.shrink_to_fit(); // the budget counts what the scan keeps
    }
}

bool PageScan::next(PageItem& item) {
    switch (pass_) {
    case Pass::pictures:
        return nextPicture(item);
    case Pass::links:
        return nextLink(item);
    case Pass::frames:
        return nextFrame(item);
    case Pass::done:
        break;
    }
    return false;
}

// Pictures embedded with IMG tags; the pass ends with NoMoreImages.
bool PageScan::nextPicture(PageItem& item) {
    for (;;) {
        at_ = find("<IMG", at_);
        if (at_ < 0) {
            pass_ = Pass::links;
            at_ = 0;
            return yield(item, PageItem::Kind::NoMoreImages, {});
        }
        if (!skipThenFind(0, "SRC")) {
            at_ += 4; // past this "<IMG", so the next one is found
            return malformed(item, imgMissingSrc);
        }
        if (!skipThenFind(3, "="))
            return malformed(item, imgMissingEquals);
        if (!skipThenFind(1, "\""))
            return malformed(item, imgMissingQuote);
        const std::string value = quotedValue();
        // "a.gif#frame2" is a picture too: the fragment is no part of the address.
        if (endsInPictureName(withoutFragment(value)))
            return yield(item, PageItem::Kind::Image, addressFrom(base_, value, true));
    }
}

// HREF links, wherever they stand.
bool PageScan::nextLink(PageItem& item) {
    for (;;) {
        at_ = find("HREF", at_);
        if (at_ < 0) {
            pass_ = Pass::frames;
            at_ = 0;
            return nextFrame(item);
        }
        if (!skipThenFind(4, "="))
            return malformed(item, hrefMissingEquals);
        if (!skipThenFind(1, "\""))
            return malformed(item, hrefMissingQuote);
        const std::string value = quotedValue();
        if (!startsWithNoCase(value, "mailto"))
            return yield(item, PageItem::Kind::Link, addressFrom(base_, value, false));
    }
}

// Frame sources: "<FRAME" and a blank, so FRAMESET is no frame.
bool PageScan::nextFrame(PageItem& item) {
    at_ = find("<FRAME ", at_);
    if (at_ < 0) {
        pass_ = Pass::done;
        return false;
    }
    if (!skipThenFind(6, "SRC"))
        return malformed(item, frameMissingSrc);
    if (!skipThenFind(3, "="))
        return malformed(item, frameMissingEquals);
    if (!skipThenFind(1, "\""))
        return malformed(item, frameMissingQuote);
    return yield(item, PageItem::Kind::Frame, addressFrom(base_, quotedValue(), false));
}

bool PageScan::skipThenFind(std::size_t length, const char* what) {
    at_ += static_cast<long>(length);
    const long found = find(what, at_);
    if (found < 0)
        return false;
    at_ = found;
    return true;
}

// A search that failed from a position fails from every later one, and the text does not
// change: remembering that keeps a hostile page (thousands of "<IMG" and no "SRC" after them)
// from costing one pass over the rest of the text per occurrence.
long PageScan::find(const char* pattern, long from) {
    long* missing = nullptr;
    for (auto& [known, at] : missingFrom_) {
        if (std::strcmp(known, pattern) == 0) {
            if (from >= at)
                return -1;
            missing = &at;
            break;
        }
    }
    const long found = findNoCase(text_, pattern, from);
    if (found < 0) {
        if (missing)
            *missing = from;
        else
            missingFrom_.emplace_back(pattern, from);
    }
    return found;
}

// From the opening quote at the position: the characters up to the next quote (or the end of
// the text), the position left on that closing quote.
std::string PageScan::quotedValue() {
    const std::size_t start = static_cast<std::size_t>(at_) + 1;
    std::size_t close = text_.find('"', start);
    if (close == std::string::npos)
        close = text_.size();
    at_ = static_cast<long>(close);
    return text_.substr(start, close - start);
}
