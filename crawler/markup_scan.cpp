/*
 * Turns a page's text into a stream of items, one per call of next: first the pictures, then a
 * marker that there are no more, then links, then frames. Each pass reads the text again from its
 * start through nextTag, which also keeps the base address up to date. Since one tag can yield
 * several items, the place inside it (the step, the attribute index and the open stretch of CSS)
 * is kept in members, and the following call resumes there.
 */
#include "markup_scan.h"

#include "attribute_value.h"
#include "scan_address.h"
#include "srcset.h"
#include "url_helpers.h"

#include <utility>

namespace {
bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// rel="Stylesheet", rel="alternate stylesheet": the token in any case, among blanks.
bool relNamesStylesheet(std::string_view rel) {
    std::size_t at = 0;
    while (at < rel.size()) {
        while (at < rel.size() && isHtmlWhiteSpace(rel[at]))
            ++at;
        std::size_t end = at;
        while (end < rel.size() && !isHtmlWhiteSpace(rel[end]))
            ++end;
        // Whole tokens are compared, so "stylesheets" does not count. Blanks at the end leave an
        // empty token, which matches nothing.
        std::string token(rel.substr(at, end - at));
        for (char& c : token)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (token == "stylesheet")
            return true;
        at = end;
    }
    return false;
}
} // namespace

MarkupScan::MarkupScan(std::string text, std::string base, ScanOptions options)
    : text_(std::move(text)), pageBase_(std::move(base)), base_(pageBase_), options_(options) {}

bool MarkupScan::next(PageItem& item) {
    switch (pass_) {
    case Pass::pictures:
        if (nextPicture(item))
            return true;
        // The pass changes before the marker is returned, so the marker comes once and the next
        // call starts on the links.
        startPass(Pass::links);
        item = PageItem{};
        item.kind = PageItem::Kind::NoMoreImages;
        return true;
    case Pass::links:
        if (nextLink(item))
            return true;
        startPass(Pass::frames);
        [[fallthrough]];
    case Pass::frames:
        if (nextFrame(item))
            return true;
        startPass(Pass::done);
        [[fallthrough]];
    case Pass::done:
        break;
    }
    return false;
}

void MarkupScan::startPass(Pass pass) {
    pass_ = pass;
    tokens_ = HtmlTokenizer{};
    // The base goes back as well: tags standing before the page's base tag must not be resolved
    // with the one found in the pass before.
    base_ = pageBase_;
    baseSet_ = false;
    // Makes nextPicture and nextLink read a tag first, as tag_ may still hold one from the pass
    // before.
    step_ = Step::finished;
    css_.reset();
    styleAttribute_ = std::string();
}

bool MarkupScan::nextTag() {
    if (!tokens_.next(text_, tag_, work))
        return false;
    // The first base tag with a usable href wins, for the tags after it; one that leads nowhere
    // leaves the place open for a later one.
    if (tag_.name == "base" && !baseSet_) {
        if (const HtmlAttribute* href = tag_.attribute("href")) {
            const std::string value = attributeValue(HtmlTokenizer::rawValue(text_, *href));
            if (!leadsNowhere(value)) {
                base_ = pageDirectoryOf(addressFrom(base_, value));
                baseSet_ = true;
            }
        }
    }
    attribute_ = 0;
    step_ = Step::imgSources;
    return true;
}

bool MarkupScan::picture(PageItem& item, const std::string& value) const {
    // The fragment is cut for the name test only: "a.gif#1" is tested as "a.gif", while the
    // address is built from the full value. On false, item is untouched.
    if (leadsNowhere(value) ||
        !endsInPictureName(withoutFragment(value), options_.morePictureTypes))
        return false;
    item = PageItem{PageItem::Kind::Image, addressFrom(base_, value), {}, false};
    return true;
}

bool MarkupScan::nextCss(CssReference::Kind kind, CssReference& found) {
    while (css_) {
        // The scanner is made from offsets alone, so each call must pass the text they belong to:
        // the decoded copy of a style attribute, or the whole page for a style block.
        const std::string& css = cssOfAttribute_ ? styleAttribute_ : text_;
        if (!css_->next(css, found, work)) {
            css_.reset();
            styleAttribute_ = std::string();
            return false;
        }
        if (found.kind == kind)
            return true;
    }
    return false;
}

bool MarkupScan::wideSource(const HtmlAttribute& attribute, PageItem& item) {
    const std::string& name = attribute.name;
    const std::string_view raw = HtmlTokenizer::rawValue(text_, attribute);
    if ((name == "srcset" && (tag_.name == "img" || tag_.name == "source")) ||
        name == "data-srcset") {
        const std::string value = largestSrcsetCandidate(
            decodeCharacterReferences(raw), [this](const std::string& v) {
                return endsInPictureName(withoutFragment(v), options_.morePictureTypes);
            });
        return picture(item, value);
    }
    if (isOneOf(name, {"data-src", "data-original", "background"}))
        return picture(item, attributeValue(raw));
    if (name == "style") {
        // A style attribute gives no item here: false comes back with css_ set, and nextPicture
        // empties it before the next attribute. The decoded text has to outlive this call, hence
        // the member.
        styleAttribute_ = decodeCharacterReferences(raw);
        css_.emplace(0, styleAttribute_.size());
        cssOfAttribute_ = true;
    }
    return false;
}

bool MarkupScan::nextPicture(PageItem& item) {
    CssReference found;
    for (;;) {
        if (css_) {
            // A url() that is no picture leaves css_ open, so the loop tries the next one; once
            // nextCss has closed it, the loop goes on at step_.
            if (nextCss(CssReference::Kind::Url, found) && picture(item, found.value))
                return true;
            continue;
        }
        switch (step_) {
        case Step::imgSources:
            // Where the tag stands: its own sources, before anything else it names.
            if (tag_.name == "img") {
                while (attribute_ < tag_.attributes.size()) {
                    const HtmlAttribute& a = tag_.attributes[attribute_++];
                    if (!isOneOf(a.name, {"src", "lowsrc", "dynsrc"}))
                        continue;
                    const std::string value = attributeValue(HtmlTokenizer::rawValue(text_, a));
                    if (picture(item, value))
                        return true;
                    noteOtherType(base_, value, options_.morePictureTypes);
                }
            }
            // The attributes are gone through again from the first. wideSource takes none of the
            // three names read above, so no attribute is reported twice.
            attribute_ = 0;
            step_ = options_.widerPictureSources ? Step::otherSources : Step::finished;
            continue;
        case Step::otherSources:
            while (attribute_ < tag_.attributes.size()) {
                if (wideSource(tag_.attributes[attribute_++], item))
                    return true;
                if (css_)
                    break; // its url()s come before the next attribute
            }
            // With css_ open the step stays: in a tag with style and then background, attribute_
            // is already 1, so background follows the style's pictures.
            if (!css_)
                step_ = Step::styleBlock;
            continue;
        case Step::styleBlock:
            step_ = Step::finished;
            if (tag_.name == "style" && tag_.contentEnd > tag_.contentAt) {
                css_.emplace(tag_.contentAt, tag_.contentEnd);
                cssOfAttribute_ = false;
            }
            continue;
        case Step::finished:
            if (!nextTag())
                return false;
            continue;
        }
    }
}

bool MarkupScan::nextLink(PageItem& item) {
    CssReference found;
    for (;;) {
        if (css_) {
            if (nextCss(CssReference::Kind::Import, found) && !leadsNowhere(found.value)) {
                item = PageItem{PageItem::Kind::Link, addressFrom(base_, found.value), {}, true};
                return true;
            }
            continue;
        }
        if (step_ == Step::imgSources) {
            // Moved on before the return below, so that the next call looks at this tag's style
            // block instead of giving the href again.
            step_ = Step::styleBlock;
            const HtmlAttribute* href = tag_.attribute("href");
            if (!href)
                href = tag_.attribute("xlink:href");
            if (href && tag_.name != "base") {
                const std::string value = attributeValue(HtmlTokenizer::rawValue(text_, *href));
                if (!startsWithNoCase(value, "mailto") && !leadsNowhere(value)) {
                    item = PageItem{PageItem::Kind::Link, addressFrom(base_, value), {}, false};
                    const HtmlAttribute* rel = tag_.attribute("rel");
                    // Either sign is enough: the address itself, or the rel of a link tag. On
                    // other tags rel does not count.
                    item.stylesheet =
                        namesStylesheet(item.address) ||
                        (tag_.name == "link" && rel &&
                         relNamesStylesheet(HtmlTokenizer::rawValue(text_, *rel)));
                    return true;
                }
            }
            continue;
        }
        if (step_ == Step::styleBlock) {
            step_ = Step::finished;
            if (options_.widerPictureSources && tag_.name == "style" &&
                tag_.contentEnd > tag_.contentAt) {
                css_.emplace(tag_.contentAt, tag_.contentEnd);
                cssOfAttribute_ = false;
            }
            continue;
        }
        if (!nextTag())
            return false;
    }
}

// A frame tag yields at most one item, so this pass keeps no place inside the tag and each call
// simply reads on from the next one.
bool MarkupScan::nextFrame(PageItem& item) {
    while (nextTag()) {
        if (tag_.name != "frame" && tag_.name != "iframe")
            continue;
        const HtmlAttribute* src = tag_.attribute("src");
        if (!src)
            continue;
        const std::string value = attributeValue(HtmlTokenizer::rawValue(text_, *src));
        if (!leadsNowhere(value)) {
            item = PageItem{PageItem::Kind::Frame, addressFrom(base_, value), {}, false};
            return true;
        }
    }
    return false;
}
