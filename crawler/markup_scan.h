// MarkupScan: a page read as markup (html_tokenizer.h), in the same three passes and order as
// the text scan: values come only from tags' attributes, never from text, comments, scripts or
// another attribute's value; malformed tags are skipped quietly.
//
// Pass 1, the pictures: an IMG's "src", "lowsrc" and "dynsrc" where the tag stands; with
// widerPictureSources then, in attribute order, the largest candidate of "srcset" (IMG and
// SOURCE) and of "data-srcset", the values of "data-src", "data-original" and "background",
// the url()s of a "style" attribute, and after the tag, the url()s of a STYLE block. Then one
// NoMoreImages.
// Pass 2, the links: the "href" (or SVG's "xlink:href") of any tag but BASE, marked as a
// stylesheet for a LINK whose rel names "stylesheet" (or an address that names one); with
// widerPictureSources, a STYLE block's @imports too, as stylesheets.
// Pass 3, the frames: the "src" of FRAME and IFRAME.
// The first BASE with an href sets the base of every value after it.
#pragma once

#include "css_reader.h"
#include "html_tokenizer.h"
#include "page_scan.h"

#include <optional>
#include <string>

class MarkupScan : public Scanner {
public:
    MarkupScan(std::string text, std::string base, ScanOptions options);

    bool next(PageItem& item) override;
    std::size_t heldBytes() const override { return text_.capacity() + pageBase_.capacity(); }

private:
    enum class Pass { pictures, links, frames, done };
    // Where the reading of the current tag stands.
    enum class Step { imgSources, otherSources, styleBlock, finished };

    // The next tag of the pass, false at its end.
    bool nextTag();
    void startPass(Pass pass);
    bool nextPicture(PageItem& item);
    bool nextLink(PageItem& item);
    bool nextFrame(PageItem& item);
    // An item from a value, false when it leads nowhere.
    bool picture(PageItem& item, const std::string& value) const;
    bool wideSource(const HtmlAttribute& attribute, PageItem& item);
    // The CSS being read (a style attribute's, or a STYLE block's): its next url() or
    // @import of that kind.
    bool nextCss(CssReference::Kind kind, CssReference& found);

    std::string text_;
    std::string pageBase_;
    std::string base_;
    bool baseSet_ = false;
    ScanOptions options_;
    Pass pass_ = Pass::pictures;
    HtmlTokenizer tokens_;
    HtmlTag tag_;
    Step step_ = Step::finished;
    std::size_t attribute_ = 0;
    std::optional<CssReader> css_;
    bool cssOfAttribute_ = false;
    std::string styleAttribute_; // a style attribute's decoded CSS, while it is read
};
