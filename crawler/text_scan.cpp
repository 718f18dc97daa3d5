#include "text_scan.h"

#include "attribute_value.h"
#include "scan_address.h"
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

TextScan::TextScan(std::string text, std::string base, ScanOptions options)
    : text_(std::move(text)), base_(std::move(base)), options_(options),
      sources_(options.morePictureTypes) {}

bool TextScan::next(PageItem& item) {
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
bool TextScan::nextPicture(PageItem& item) {
    for (;;) {
        if (!img_.ready && !img_.finished) {
            img_.ready = nextImgPicture(img_);
            img_.finished = !img_.ready;
        }
        if (!options_.widerPictureSources)
            other_.finished = true;
        if (!other_.ready && !other_.finished) {
            PictureSource source;
            other_.ready = sources_.next(text_, source, work);
            other_.finished = !other_.ready;
            if (!other_.ready)
                continue;
            if (leadsNowhere(source.value)) {
                other_.ready = false;
                continue;
            }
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
bool TextScan::takenByImg(const Pending& other) const {
    if (img_.ready && img_.valueAt == other.valueAt && img_.item.address == other.item.address)
        return true;
    return lastImgValueAt_ == other.valueAt && lastImgAddress_ == other.item.address;
}

// The next picture embedded with an IMG tag, or a malformed one, with where its "<IMG" stands
// and where its value begins. False when there is none.
bool TextScan::nextImgPicture(Pending& pending) {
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
        if (isPicture(value) && !leadsNowhere(value))
            return yield(item, PageItem::Kind::Image, addressFrom(base_, value));
        noteOtherType(base_, value, options_.morePictureTypes);
    }
}

bool TextScan::isPicture(const std::string& value) const {
    return endsInPictureName(withoutFragment(value), options_.morePictureTypes);
}

// HREF links, wherever they stand.
bool TextScan::nextLink(PageItem& item) {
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
        if (startsWithNoCase(value, "mailto") || leadsNowhere(value))
            continue;
        yield(item, PageItem::Kind::Link, addressFrom(base_, value));
        item.stylesheet = namesStylesheet(item.address);
        return true;
    }
}

// Frame sources: "<FRAME" and a blank, so FRAMESET is no frame.
bool TextScan::nextFrame(PageItem& item) {
    for (;;) {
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
        const std::string value = attributeValue(quotedValue());
        if (!leadsNowhere(value))
            return yield(item, PageItem::Kind::Frame, addressFrom(base_, value));
    }
}

bool TextScan::skipThenFind(std::size_t length, const char* what) {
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
long TextScan::find(const char* pattern, long from) {
    long* missing = nullptr;
    for (auto& [known, at] : missingFrom_) {
        if (std::strcmp(known, pattern) == 0) {
            if (from >= at)
                return -1;
            missing = &at;
            break;
        }
    }
    std::size_t examined = 0;
    const long found = findNoCase(text_, pattern, from, &examined);
    if (!work.spend(examined + 1))
        return -1; // ended: every search fails from now on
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
std::string TextScan::quotedValue() {
    const std::size_t start = static_cast<std::size_t>(at_) + 1;
    std::size_t close = text_.find('"', start);
    if (close == std::string::npos)
        close = text_.size();
    at_ = static_cast<long>(close);
    work.spend(close - start);
    return text_.substr(start, close - start);
}
