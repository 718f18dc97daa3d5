// What the walk will ask for next, fetched ahead over the free lanes. The rules here are the
// walk's own (go's and the download's), read as they stand now: an item they would skip now is
// not fetched ahead. They are only a forecast; the walk decides again when it reaches the
// item, so a forecast that turns out wrong costs a request, never a change in what the walk
// does.
#include "site_crawl.h"

#include "open_page.h"
#include "picture_file.h"
#include "url_helpers.h"
#include "whole_number.h"

#include <algorithm>

namespace {
// Items of one page read ahead of the walk at most: a page of thousands of links visited
// already need not be read to its end at every step.
constexpr std::size_t kItemsAhead = 512;

enum class Went { AllSeen, NoLane };

// Hands the page's items from `cursor` on to `consider` (never one the walk has acted on
// already, and no further than kItemsAhead past it), moving the cursor past each one taken
// care of; stops at the first that found no free lane, to be considered again next time.
template <class Page, class Consider>
Went itemsAhead(Page& page, std::size_t& cursor, Consider consider) {
    cursor = std::max(cursor, page.acted);
    while (cursor - page.acted < kItemsAhead) {
        const PageItem* item = page.peek(cursor - page.acted);
        if (!item)
            break;
        if (!consider(*item))
            return Went::NoLane;
        ++cursor;
    }
    return Went::AllSeen;
}

bool leadsOn(const PageItem& item) {
    return item.kind == PageItem::Kind::Link || item.kind == PageItem::Kind::Frame;
}
} // namespace

std::string SiteCrawl::pictureRequest(const std::string& address) {
    std::string request = withoutFragment(address);
    collapseSlashes(request);
    return request;
}

SiteCrawl::Ahead SiteCrawl::pictureAhead(const std::string& found) {
    const std::string address = withoutFragment(found);
    if (host_.getTwiceChecked() && fetchedImages.Contains(address))
        return Ahead::Skipped;
    if (collectedBefore(address, false))
        return Ahead::Skipped;
    const std::string incoming = host_.incomingText();
    if (host_.sameNameChecked() &&
        nameTaken(incoming + "/" + fittingName(incoming, pictureFileName(address))))
        return Ahead::Skipped;
    const std::string request = pictureRequest(address);
    if (!lanes_.laneFree(siteOf(request)))
        return Ahead::NoLane;
    const bool sizeTest = host_.minSizeChecked() && !host_.minSizeText().empty();
    lanes_.picture(request, sizeTest ? TCmdType::CmdHEAD : TCmdType::CmdGET, incoming,
                   savedCookie, pixelCut(false));
    return Ahead::Started;
}

SiteCrawl::Ahead SiteCrawl::linkAhead(const PageItem& item, int level, int depth,
                                      OpenPage& from) {
    std::string url = withoutFragment(item.address);
    const bool picture = endsInPictureName(url, host_.morePictureTypesChecked());
    const bool sheet = !picture && host_.widerPictureSourcesChecked() &&
                       (item.stylesheet || namesStylesheet(url));
    if (!picture && !sheet && level >= depth)
        return Ahead::Skipped;
    if (host_.walkOffsiteChecked() && isAbsoluteAddress(url) && !picture &&
        !sameSite(startUrl, url))
        return Ahead::Skipped;
    // A page met again is walked from what it kept, or not at all; only new ones go ahead.
    if (visitedPages.find(url) != nullptr)
        return Ahead::Skipped;
    if (!isAbsoluteAddress(url))
        url = startUrl + "/" + url;
    if (picture) {
        normalizeUrl(url);
        return pictureAhead(url);
    }
    if (heldPageBytes_ > pageTextBudget)
        return Ahead::Skipped;
    if (!lanes_.pageTextRoom() || !lanes_.laneFree(siteOf(url)))
        return Ahead::NoLane;
    NMHTTP1.AcceptBody = host_.widerPictureSourcesChecked() ? BodyWanted::PageOrStylesheet
                                                            : BodyWanted::Page;
    if (lanes_.page(url, savedCookie))
        from.pagesAhead.push_back({url, std::nullopt, std::nullopt});
    return Ahead::Started;
}

SiteCrawl::Ahead SiteCrawl::picturesOfPagesAhead(OpenPage& page) {
    for (auto it = page.pagesAhead.begin(); it != page.pagesAhead.end();) {
        OpenPage::PageAhead& ahead = *it;
        if (!ahead.pictures) {
            if (NMHTTP1.prefetchReplyCode(ahead.url, TCmdType::CmdGET) < 0) {
                it = page.pagesAhead.erase(it); // taken by the walk, or dropped
                continue;
            }
            const std::string* text = NMHTTP1.prefetchedText(ahead.url);
            if (!text) {
                ++it; // still on its way (or no page to scan: the walk will see)
                continue;
            }
            // As the walk will scan it: against its folder, with the options as they stand.
            ahead.pictures.emplace(*text, pageDirectoryOf(ahead.url), scanOptions());
            ahead.pictures->setGiveWay([this] { return giveWay(); });
        }
        PageItem item;
        for (;;) {
            if (ahead.held) {
                item = std::move(*ahead.held);
                ahead.held.reset();
            } else if (!ahead.pictures->next(item) || item.kind == PageItem::Kind::NoMoreImages) {
                break;
            }
            if (item.kind == PageItem::Kind::Image && pictureAhead(item.address) == Ahead::NoLane) {
                ahead.held = std::move(item);
                return Ahead::NoLane;
            }
        }
        it = page.pagesAhead.erase(it);
    }
    return Ahead::Started;
}

void SiteCrawl::fetchAhead() {
    if (!lanes_.active() || stopWalk || openPages_.empty())
        return;
    int depth = 0;
    try {
        // A pause between requests is one lane: the server asked to be spared.
        const std::string wait = host_.waitBetweenRequestsText();
        if (!wait.empty() && strToInt(wait) > 0)
            return;
        depth = strToInt(host_.depthText());
    } catch (const EConvertError&) {
        return; // the walk itself reports it where it reads the text
    }
    pagesFirst(depth);
    // The top page's items come next in the walk, then what is left of the page below it.
    for (auto frame = openPages_.rbegin(); frame != openPages_.rend(); ++frame) {
        OpenPage& page = **frame;
        if (picturesOfPagesAhead(page) == Ahead::NoLane)
            return;
        const Went went = itemsAhead(page, page.lookedAt, [&](const PageItem& item) {
            if (item.kind == PageItem::Kind::Image)
                return pictureAhead(item.address) != Ahead::NoLane;
            return !leadsOn(item) ||
                   linkAhead(item, page.level + 1, depth, page) != Ahead::NoLane;
        });
        if (went == Went::NoLane)
            return;
    }
}

void SiteCrawl::pagesFirst(int depth) {
    // The next pages the walk will open go out before the pictures ahead of them, a few lanes'
    // worth: each one that arrives gives the lanes its pictures, where a picture gives nothing
    // more to fetch, so the lanes never run dry waiting for a page.
    for (auto frame = openPages_.rbegin(); frame != openPages_.rend(); ++frame) {
        OpenPage& page = **frame;
        const Went went = itemsAhead(page, page.pagesLookedAt, [&](const PageItem& item) {
            if (lanes_.pagesAhead() >= lanes_.pageLanes())
                return false;
            if (!leadsOn(item) ||
                endsInPictureName(withoutFragment(item.address), host_.morePictureTypesChecked()))
                return true;
            return linkAhead(item, page.level + 1, depth, page) != Ahead::NoLane;
        });
        if (went == Went::NoLane)
            return; // enough pages ahead, or no lane for the next one
    }
}
