#include "page_scan.h"

#include "attribute_value.h"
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

// The scheme of the base with its ":" ("https:"), for a "//host/path" value; "http:" for a
// base that is no http or https address.
std::string schemeOf(const std::string& base) {
    return isAbsoluteAddress(base) ? base.substr(0, schemeEnd(base) - 2) : "http:";
}

// A value (decoded and trimmed) as the address the walk hands on: resolved against the page's
// base unless it is an address of its own, then normalized and made fit for a request line.
std::string addressFrom(const std::string& base, const std::string& value) {
    std::string address;
    if (isAbsoluteAddress(value))
        address = value;
    else if (value.compare(0, 2, "//") == 0)
        address = schemeOf(base) + value; // another host, on the page's scheme
    else if (!value.empty() && value[0] == '/')
        address = siteOf(base) + value;
    else
        address = base + "/" + value;
    // Encoded first: encoding never makes a "/" or ".", and what normalizing counts stays put.
    percentEncodeUnsafe(address);
    normalizeUrl(address);
    return address;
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

PageScan::PageScan(std::string text, std::string base, ScanOptions options)
    // A base's query or fragment would swallow every value joined to it.
    : text_(std::move(text)), base_(base.substr(0, base.find_first_of("?#"))), options_(options),
      sources_(options.morePictureTypes) {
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

// Pass 1: the IMG SRC pictures and, with widerPictureSources, those PictureSources finds,
// each taken in text order and the two merged by where they stand; the pass ends with
// NoMoreImages. One item of each kind waits at most, so the merge keeps nothing else.
bool PageScan::nextPicture(PageItem& item) {
    for (;;) {
        if (!img_.ready && !img_.finished) {
            img_.ready = nextImgPicture(img_);
            img_.finished = !img_.ready;
        }
        if (!options_.widerPictureSources)
            other_.finished = true;
        if (!other_.ready && !other_.finished) {
            PictureSource source;
            other_.ready = sources_.next(text_, source);
            other_.finished = !other_.ready;
            if (!other_.ready)
                continue;
            other_.at = source.at;
            other_.valueAt = source.valueAt;
            yield(other_.item, PageItem::Kind::Image, addressFrom(base_, source.value));
        }
        // Checked whenever it is next in line: the IMG SRC item waiting may be newer.
        if (other_.ready && takenByImg(other_)) {
            other_.ready = false;
            continue;
        }
        break;
    }
    Pending* first = nullptr;
    if (img_.ready && (!other_.ready || img_.at <= other_.at))
        first = &img_;
    else if (other_.ready)
        first = &other_;
    if (first == nullptr) {
        pass_ = Pass::links;
        at_ = 0;
        return yield(item, PageItem::Kind::NoMoreImages, {});
    }
    if (first == &img_) {
        lastImgValueAt_ = img_.valueAt;
        lastImgAddress_ = img_.item.address;
    }
    item = std::move(first->item);
    first->ready = false;
    return true;
}

// True when the IMG SRC pass took the very text `other` was read from, to the same address.
// IMG SRC values and their markers alternate in the text, so only the one handed on last and
// the one waiting can share a value with the waiting other source.
bool PageScan::takenByImg(const Pending& other) const {
    if (img_.ready && img_.valueAt == other.valueAt && img_.item.address == other.item.address)
        return true;
    return lastImgValueAt_ == other.valueAt && lastImgAddress_ == other.item.address;
}

// The next picture embedded with an IMG tag, or a malformed one, with where its "<IMG" stands
// and where its value begins. False when there is none.
bool PageScan::nextImgPicture(Pending& pending) {
    PageItem& item = pending.item;
    for (;;) {
        at_ = find("<IMG", at_);
        if (at_ < 0)
            return false;
        pending.at = static_cast<std::size_t>(at_);
        pending.valueAt = noValue;
        if (!skipThenFind(0, "SRC")) {
            at_ += 4; // past this "<IMG", so the next one is found
            return malformed(item, imgMissingSrc);
        }
        if (!skipThenFind(3, "="))
            return malformed(item, imgMissingEquals);
        if (!skipThenFind(1, "\""))
            return malformed(item, imgMissingQuote);
        pending.valueAt = static_cast<std::size_t>(at_) + 1;
        const std::string value = attributeValue(quotedValue());
        // "a.gif#frame2" is a picture too: the fragment is no part of the address.
        if (isPicture(value))
            return yield(item, PageItem::Kind::Image, addressFrom(base_, value));
    }
}

bool PageScan::isPicture(const std::string& value) const {
    return endsInPictureName(withoutFragment(value), options_.morePictureTypes);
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
        const std::string value = attributeValue(quotedValue());
        if (!startsWithNoCase(value, "mailto"))
            return yield(item, PageItem::Kind::Link, addressFrom(base_, value));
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
    return yield(item, PageItem::Kind::Frame, addressFrom(base_, attributeValue(quotedValue())));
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
