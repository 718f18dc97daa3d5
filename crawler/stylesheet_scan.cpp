#include "stylesheet_scan.h"

#include "scan_address.h"
#include "url_helpers.h"

#include <utility>

StylesheetScan::StylesheetScan(std::string text, std::string base, ScanOptions options)
    : text_(std::move(text)), base_(std::move(base)), options_(options),
      reader_(0, text_.size()) {}

bool StylesheetScan::next(PageItem& item) {
    CssReference found;
    while (reader_.next(text_, found, work)) {
        if (leadsNowhere(found.value))
            continue;
        if (found.kind == CssReference::Kind::Import) {
            item = PageItem{PageItem::Kind::Link, addressFrom(base_, found.value), {}, true};
            return true;
        }
        if (endsInPictureName(withoutFragment(found.value), options_.morePictureTypes)) {
            item = PageItem{PageItem::Kind::Image, addressFrom(base_, found.value), {}, false};
            return true;
        }
        noteOtherType(base_, found.value, options_.morePictureTypes);
    }
    return false;
}
