// The walk: go, scanPage, and the loop that works the open pages in depth-first order.
#include "site_crawl.h"

#include "frame_scope.h"
#include "open_page.h"
#include "reset_on_exit.h"
#include "url_helpers.h"
#include "whole_number.h"

#include <QCoreApplication>

#include <utility>

namespace {
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

void SiteCrawl::go(const std::string& url, int level) {
    const std::size_t depth = openPages_.size();
    FrameScope scope(*this, depth);
    step(url, level);
    drainTo(depth);
}

void SiteCrawl::scanPage(int level, const std::string& base) {
    const std::size_t depth = openPages_.size();
    FrameScope scope(*this, depth);
    openPage(level, base);
    drainTo(depth);
}

void SiteCrawl::step(const std::string& address, int level, bool stylesheet) {
    if (stopWalk)
        return;
    // "page.html#a" and "page.html#b" are one page, and "a.jpg#x" is a picture.
    std::string url = withoutFragment(address);
    const bool picture = endsInPictureName(url, host_.morePictureTypesChecked());
    // A stylesheet is part of the page that names it, as its pictures are: the depth does not
    // refuse it, and one walk of it is enough.
    const bool wider = host_.widerPictureSourcesChecked();
    const bool sheet = !picture && wider && (stylesheet || namesStylesheet(url));

    if (!picture && !sheet && level >= strToInt(host_.depthText())) {
        host_.addToLog("Depth exceeded -- not fetched.");
        markCut();
        return;
    }
    if (host_.walkOffsiteChecked() && isAbsoluteAddress(url) && !picture &&
        !sameSite(startUrl, url))
        return;
    // A page met again is walked again only when it is now nearer the start and its first
    // walk was cut short by the depth: then what the depth refused may now be in reach.
    VisitedPages::Visit* seen = visitedPages.find(url);
    if (seen) {
        if (picture || sheet || level >= seen->level) {
            // Whatever the seen page left out, this page leaves out too.
            if (!picture && seen->cut)
                markCut();
            return;
        }
        if (!seen->cut) {
            seen->level = level;
            visitedPages.changed(url);
            return;
        }
    }
    // Every open page holds its text until its scan is done; a walk deep enough would hold
    // more than any machine has. The page is not marked visited, so a shallower link to it
    // later still fetches it.
    if (!picture && heldPageBytes_ > pageTextBudget) {
        host_.addToLog("Page not fetched -- the pages open above it hold more than " +
                       sizeText(pageTextBudget) + " of text.");
        return;
    }
    std::string visit = url;
    if (seen) {
        seen->level = level;
        visitedPages.changed(url);
        host_.addToLog("Walking " + url + " again, " + std::to_string(level) +
                       (level == 1 ? " link" : " links") + " from the start.");
        if (seen->linksKept) {
            auto page = std::make_unique<OpenPage>(level, visit, visitedPages.takeLinks(*seen));
            page->address = url;
            page->counted = page->heldBytes();
            heldPageBytes_ += page->counted;
            openPages_.push_back(std::move(page));
            return;
        }
    } else {
        visitedPages.Add(url, level);
    }

    if (!isAbsoluteAddress(url))
        url = startUrl + "/" + url;

    if (picture) {
        normalizeUrl(url);
        currentUrl = url;
        retrieveImage(url);
        return;
    }

    if (!paceRequest())
        return;
    preparePageRequest(url);
    try {
        ++tally.pagesWalked;
        const RequestOutcome got = ask(TCmdType::CmdGET, url, false, true);
        if (got.hostInvalid)
            return;
        if (got.redirected) {
            host_.addToLog("Got link " + url + " as " + got.target);
            // A Location may carry a fragment; the page's pictures go against its directory.
            const std::string target = withoutFragment(got.target);
            // Meeting this address again is meeting the page it led to.
            visitedPages.redirect(visit, target, level);
            if (got.redirectToWalked) {
                // Not fetched: that page is walked again only if this is nearer the start.
                walkingRedirectTarget_ = true;
                const ResetOnExit<bool> clear(walkingRedirectTarget_, false);
                step(target, level);
                return;
            }
            visit = target;
            url = target;
            currentUrl = url;
        }
        const std::string cookie = NMHTTP1.receivedCookie();
        if (!cookie.empty())
            savedCookie = cookie;
    } catch (const ESockError& e) {
        ++tally.pagesFailed;
        host_.showStatus(e.what());
        host_.addToLog(std::string("go() Socket Error:  ") + e.what());
        // The failed request's marks and body go with it: no stale page is scanned again and
        // the next page is not skipped for this one's invalid host.
        hostInvalid = false;
        redirected = false;
        redirectToWalked = false;
        NMHTTP1.Body.clear();
    } catch (const EAbortError&) {
        stopWalk = true;
        hostInvalid = false;
        redirected = false;
        redirectToWalked = false;
        host_.addToLog("Abort Error in go()");
    }
    if (NMHTTP1.bodyRefused()) {
        // A PDF or a disc image linked from a page: its headers said enough.
        const std::string type = NMHTTP1.contentType();
        host_.addToLog("Not a page: " + url + " (" + (type.empty() ? "no type" : type) + ")");
        ++tally.notPages;
        return;
    }
    if (NMHTTP1.bodyKind() == BodyKind::Stylesheet) {
        --tally.pagesWalked;
        ++tally.stylesheetsRead;
        openPage(level, pageDirectoryOf(url), visit, false, ScanText::Stylesheet);
        return;
    }
    // Scanned by the loop that took this step, as the next frame on top; a page walked again
    // had its pictures taken the first time.
    openPage(level, pageDirectoryOf(url), visit, seen != nullptr);
}

void SiteCrawl::preparePageRequest(const std::string& url) {
    currentPageDir = pageDirectoryOf(url);
    NMHTTP1.InputFileMode = false;
    const std::string looking = "Looking for host..." + siteOf(url);
    host_.showStatus(looking);
    host_.addToLog(looking);
    currentPictureFile.clear();
    currentUrl = url;
    NMHTTP1.TimeOut = 0;
    NMHTTP1.HeaderInfo.Cookie = savedCookie;
    NMHTTP1.AcceptBody =
        host_.widerPictureSourcesChecked() ? BodyWanted::PageOrStylesheet : BodyWanted::Page;
}

ScanOptions SiteCrawl::scanOptions() {
    return {host_.widerPictureSourcesChecked(), host_.morePictureTypesChecked(),
            host_.readMarkupChecked()};
}

bool SiteCrawl::giveWay() {
    if (stopWalk)
        return false;
    // Not inside a request's events, a question, or a turn of events already running.
    if (givingWay_ || asking_ > 0 || NMHTTP1.requestInProgress())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastGaveWay_ < std::chrono::milliseconds(4))
        return true;
    givingWay_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    givingWay_ = false;
    lastGaveWay_ = std::chrono::steady_clock::now();
    return !stopWalk;
}

void SiteCrawl::openPage(int level, const std::string& base, const std::string& visit,
                         bool linksOnly, ScanText what) {
    // A private copy: the requests made during the scan replace the client's body.
    PageScan scan(NMHTTP1.Body, base, scanOptions(), what);
    scan.setGiveWay([this] { return giveWay(); });
    auto page = std::make_unique<OpenPage>(level, visit, std::move(scan), linksOnly);
    page->stylesheet = what == ScanText::Stylesheet;
    page->address = currentUrl;
    page->counted = page->heldBytes();
    heldPageBytes_ += page->counted;
    openPages_.push_back(std::move(page));
}

void SiteCrawl::markCut() {
    if (!openPages_.empty())
        openPages_.back()->cut = true;
}

void SiteCrawl::closeTopPage() {
    OpenPage& page = *openPages_.back();
    heldPageBytes_ -= page.counted;
    const bool cut = page.cut;
    // A stopped run walks nothing again: the links kept for that (a large page's million) would
    // only cost the time Stop is waiting.
    if (!page.visit.empty())
        visitedPages.finish(page.visit, cut,
                            stopWalk ? std::vector<PageItem>{} : std::move(page.links));
    openPages_.pop_back();
    journalClose(openPages_.size());
    // The page that led here is cut short with it.
    if (cut)
        markCut();
}

void SiteCrawl::drainTo(std::size_t depth) {
    // The top frame is the page whose scan comes next; a link that opens a page puts that
    // page on top, so it is done, its own links included, before the rest of this one.
    // Frames below `depth` belong to a run this one is nested in (the login restart).
    PageItem item;
    while (openPages_.size() > depth) {
        // What the last turn did is done: written down for a resume.
        journalItem();
        // After Stop the frames close without acting on, or logging, what they still hold.
        if (stopWalk || !giveWay()) {
            closeTopPage();
            continue;
        }
        OpenPage& page = *openPages_.back();
        const bool more = page.next(item);
        if (page.scan)
            tally.passedOver(page.scan->takeOtherTypePictures());
        if (!more || stopWalk) {
            closeTopPage();
            continue;
        }
        const int level = page.level;
        const bool inStylesheet = page.stylesheet;
        fetchAhead();
        switch (item.kind) {
        case PageItem::Kind::Image: {
            host_.addToLog("Fetching image " + item.address);
            const int saved = tally.picturesSaved;
            retrieveImage(item.address);
            // A Stop that came once the picture was saved leaves it done: a resumed run does
            // not fetch it again.
            if (stopWalk && tally.picturesSaved > saved)
                journalItem(true);
            break;
        }
        case PageItem::Kind::NoMoreImages:
            host_.addToLog("No more images found.");
            break;
        case PageItem::Kind::Link:
            host_.addToLog((inStylesheet ? "Fetching stylesheet " : "Fetching link ") +
                           item.address);
            step(item.address, level + 1, item.stylesheet);
            break;
        case PageItem::Kind::Frame:
            host_.addToLog("Fetching frame " + item.address);
            step(item.address, level + 1);
            break;
        case PageItem::Kind::Malformed:
            host_.addToLog(item.text);
            break;
        }
    }
    journalItem();
}
