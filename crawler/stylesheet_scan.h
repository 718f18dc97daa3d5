// StylesheetScan: a stylesheet read for what it names: the pictures of its url()s (those that
// pass the picture test) as Image items and the stylesheets it imports as stylesheet Links, in
// text order, resolved against the stylesheet's own folder. Nothing else of it is a link.
#pragma once

#include "css_reader.h"
#include "page_scan.h"

#include <string>

class StylesheetScan : public Scanner {
public:
    StylesheetScan(std::string text, std::string base, ScanOptions options);

    bool next(PageItem& item) override;
    std::size_t heldBytes() const override { return text_.capacity() + base_.capacity(); }

private:
    std::string text_;
    std::string base_;
    ScanOptions options_;
    CssReader reader_;
};
