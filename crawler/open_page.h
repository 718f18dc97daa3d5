// One frame of the walk: a page whose links are being followed, at its link level. Either a
// page just fetched, its text being scanned, or a page walked again from the links it kept.
#pragma once

#include "page_scan.h"
#include "site_crawl.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SiteCrawl::OpenPage {
    // A fetched page. Walked again (`linksOnly`), its pictures were taken the first time.
    OpenPage(int level, std::string visit, PageScan scan, bool linksOnly)
        : level(level), visit(std::move(visit)), linksOnly(linksOnly), scan(std::move(scan)) {}
    // A page walked again from its kept links, without a request.
    OpenPage(int level, std::string visit, std::vector<PageItem> kept)
        : level(level), visit(std::move(visit)), linksOnly(true), links(std::move(kept)) {}

    // The next item to act on; false when the page is done.
    bool next(PageItem& item) {
        if (!scan) {
            if (replayed >= links.size())
                return false;
            item = links[replayed++];
            ++acted;
            return true;
        }
        if (!ahead.empty()) {
            item = std::move(ahead.front());
            ahead.pop_front();
        } else if (!pull(item)) {
            return false;
        }
        if (item.kind == PageItem::Kind::Link || item.kind == PageItem::Kind::Frame)
            links.push_back(item);
        ++acted;
        return true;
    }

    // The item `n` places after the next one, read ahead for fetching ahead without changing
    // what next() gives; null past the page's end.
    const PageItem* peek(std::size_t n) {
        if (!scan)
            return replayed + n < links.size() ? &links[replayed + n] : nullptr;
        PageItem item;
        while (ahead.size() <= n) {
            if (!pull(item))
                return nullptr;
            ahead.push_back(std::move(item));
        }
        return &ahead[n];
    }

    // What the frame costs: its text and base, and the frame itself.
    std::size_t heldBytes() const { return (scan ? scan->heldBytes() : 0) + sizeof(OpenPage); }

    int level;
    std::string visit; // its address in the visited list; empty for a scan of its own
    std::string address; // the page fetched for it, to fetch again when a run is resumed
    bool linksOnly;
    bool stylesheet = false; // a stylesheet's frame: its links are the sheets it imports
    bool cut = false;  // the depth refused something this page leads to
    std::size_t counted = 0; // the bytes the walk's budget counted for it
    std::optional<PageScan> scan;
    std::vector<PageItem> links; // its links and frames so far (all of them when replayed)
    std::size_t replayed = 0;
    std::size_t acted = 0;     // items next() has given
    std::size_t lookedAt = 0;  // items (from the first) fetching ahead has considered
    std::size_t pagesLookedAt = 0; // the same, for the pages that go out first
    // What the run's journal was last told of it (run_record.cpp).
    std::optional<std::size_t> journaledActed;
    bool journaledCut = false;
    std::deque<PageItem> ahead; // read from the scan, not yet given
    // Pages this page links to that are being fetched ahead, in its order; once one has
    // arrived its pictures go ahead too, before the walk opens it.
    struct PageAhead {
        std::string url;
        std::optional<PageScan> pictures; // its scan, once its text is here
        std::optional<PageItem> held;     // a picture that found no free lane yet
    };
    std::deque<PageAhead> pagesAhead;

private:
    // The scan's next item this frame acts on (a page walked again skips its pictures).
    bool pull(PageItem& item) {
        while (scan->next(item)) {
            if (linksOnly && item.kind != PageItem::Kind::Link &&
                item.kind != PageItem::Kind::Frame)
                continue;
            return true;
        }
        return false;
    }
};
