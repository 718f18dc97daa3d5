// The page scanner: pictures, links and frames found by a plain text scan of a fetched page.
#include "website.h"

#include "nmhttp.h"
#include "url_helpers.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {
enum class Pass { pictures, links };

// A value that is not an address of its own, made absolute against the page's base.
std::string absoluteFrom(const std::string& base, const std::string& value, Pass pass) {
    std::string address;
    if (!value.empty() && value[0] == '/')
        address = siteOf(base) + (pass == Pass::pictures ? "" : "/") + value;
    else
        address = base + "/" + value;
    normalizeUrl(address);
    return address;
}

// The scan over one page's text: a marker, its "=", the quoted value after it.
class Scan {
public:
    explicit Scan(std::string text) : text_(std::move(text)) {}

    // Finds `marker` from the current position. False at the end of the text.
    bool findMarker(const char* marker) {
        at_ = find(marker, at_);
        return at_ >= 0;
    }
    // Moves past `length` characters from the current position and finds `what` from there.
    // When it is missing, the position stays just past and the answer is false.
    bool skipThenFind(std::size_t length, const char* what) {
        at_ += static_cast<long>(length);
        const long found = find(what, at_);
        if (found < 0)
            return false;
        at_ = found;
        return true;
    }
    void skip(std::size_t length) { at_ += static_cast<long>(length); }
    // From the opening quote at the position: the characters up to the next quote (or the end
    // of the text), the position left on that closing quote.
    std::string quotedValue() {
        const std::size_t start = static_cast<std::size_t>(at_) + 1;
        std::size_t close = text_.find('"', start);
        if (close == std::string::npos)
            close = text_.size();
        at_ = static_cast<long>(close);
        return text_.substr(start, close - start);
    }
    void restart() { at_ = 0; }

private:
    // A search that failed from a position fails from every later one, and the text does not
    // change: remembering that keeps a hostile page (thousands of "<IMG" and no "SRC" after
    // them) from costing one pass over the rest of the text per occurrence.
    long find(const char* pattern, long from) {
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

    std::string text_;
    long at_ = 0;
    std::vector<std::pair<const char*, long>> missingFrom_; // pattern, no match from here on
};
} // namespace

void TfrmWebsite::scanPage(int level, const std::string& base) {
    // A private copy: the requests made during the scan replace the client's body. A zero byte
    // ends the text.
    const std::string& body = NMHTTP1->Body;
    Scan scan(std::string(body.c_str(), std::strlen(body.c_str())));

    // Pictures embedded with IMG tags.
    for (;;) {
        if (!scan.findMarker("<IMG")) {
            addToLog("No more images found.");
            break;
        }
        if (!scan.skipThenFind(0, "SRC")) {
            addToLog("Error:  malformed <IMG SRC=\"...\">, missing SRC");
            scan.skip(4);
            continue;
        }
        if (!scan.skipThenFind(3, "=")) {
            addToLog("Error:  malformed <IMG SRC=\"...\">, missing =");
            continue;
        }
        if (!scan.skipThenFind(1, "\"")) {
            addToLog("Error:  malformed <IMG SRC=\"...\">, missing first \"");
            continue;
        }
        const std::string value = scan.quotedValue();
        if (!endsInPictureName(value))
            continue;
        if (startsWithNoCase(value, "http")) {
            addToLog("Fetching image " + value);
            retrieveImage(value);
        } else {
            const std::string address = absoluteFrom(base, value, Pass::pictures);
            addToLog("Fetching image " + address);
            retrieveImage(address);
        }
    }

    // HREF links, wherever they stand.
    scan.restart();
    while (scan.findMarker("HREF")) {
        if (!scan.skipThenFind(4, "=")) {
            addToLog("Error:  malformed HREF=\"...\", missing =");
            continue;
        }
        if (!scan.skipThenFind(1, "\"")) {
            addToLog("Error:  malformed HREF=\"...\", missing first \"");
            continue;
        }
        const std::string value = scan.quotedValue();
        if (startsWithNoCase(value, "mailto"))
            continue;
        const std::string address =
            startsWithNoCase(value, "http") ? value : absoluteFrom(base, value, Pass::links);
        addToLog("Fetching link " + address);
        go(address, level + 1);
    }

    // Frame sources.
    scan.restart();
    while (scan.findMarker("<FRAME ")) {
        if (!scan.skipThenFind(6, "SRC")) {
            addToLog("Error:  malformed <FRAME SRC=\"...\">, missing SRC");
            continue;
        }
        if (!scan.skipThenFind(3, "=")) {
            addToLog("Error:  malformed <FRAME SRC=\"...\">, missing =");
            continue;
        }
        if (!scan.skipThenFind(1, "\"")) {
            addToLog("Error:  malformed <FRAME SRC=\"...\">, missing first \"");
            continue;
        }
        const std::string value = scan.quotedValue();
        const std::string address =
            startsWithNoCase(value, "http") ? value : absoluteFrom(base, value, Pass::links);
        addToLog("Fetching frame " + address);
        go(address, level + 1);
    }
}
