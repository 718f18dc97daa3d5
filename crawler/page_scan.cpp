#include "page_scan.h"

#include "markup_scan.h"
#include "scan_address.h"
#include "stylesheet_scan.h"
#include "text_scan.h"
#include "url_helpers.h"

#include <utility>

namespace {
// A base's query or fragment would swallow every value joined to it.
void dropQuery(std::string& base) {
    const std::size_t cut = base.find_first_of("?#");
    if (cut != std::string::npos)
        base.erase(cut);
}

// The text up to its first zero byte, and no more memory than that: the budget counts what
// the scan keeps.
void cutAtZero(std::string& text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.erase(zero);
        text.shrink_to_fit();
    }
}
} // namespace

PageScan::PageScan(std::string text, std::string base, ScanOptions options, ScanText what) {
    cutAtZero(text);
    dropQuery(base);
    if (what == ScanText::Stylesheet)
        scanner_ = std::make_unique<StylesheetScan>(std::move(text), std::move(base), options);
    else if (options.readMarkup)
        scanner_ = std::make_unique<MarkupScan>(std::move(text), std::move(base), options);
    else
        scanner_ = std::make_unique<TextScan>(std::move(text), std::move(base), options);
}

void Scanner::noteOtherType(const std::string& base, const std::string& value,
                            bool morePictureTypes) {
    // A page of thousands of such pictures needs no more than this to say why none was saved.
    constexpr std::size_t kept = 4096;
    if (morePictureTypes || otherTypes.size() >= kept || leadsNowhere(value) ||
        !endsInPictureName(withoutFragment(value), true))
        return;
    otherTypes.push_back(addressFrom(base, value));
}

bool PageScan::next(PageItem& item) {
    if (done_)
        return false;
    // An item read just as the scan was ended is not handed on: the walk is unwinding.
    if (!scanner_->next(item) || scanner_->work.ended())
        done_ = true;
    return !done_;
}
