// The run written down as it goes, in the archive's journal (run_journal.h), and a run resumed
// from it. After each item the walk has finished, what changed (the top frames' counts of
// items acted on, the visits, the pictures fetched, the cookie) waits to be written; it is
// written once a request was made, so a run cut short anywhere is found as it was before the
// item in progress, never with an item it had finished missing. After Stop, or an error
// leaving the run, nothing more is written: the frames closing then are not the walk's.
//
// A resumed run fetches its open pages again (none of them was finished) and scans each past
// the items already acted on, the scan giving the same items for the same text and options;
// a page whose text changed meanwhile is scanned as it is now, from that item on.
#include "site_crawl.h"

#include "frame_scope.h"
#include "open_page.h"
#include "picture_archive.h"
#include "run_journal.h"
#include "url_helpers.h"

#include <exception>

void SiteCrawl::journalBegin(const JournalRun* resumed) {
    if (crawlRuns > 0) {
        // The login restart walks from the start again inside the run: what is written down
        // stays as it was before, the run resumed from there.
        if (journal_)
            journal_->freeze();
        return;
    }
    journal_.reset();
    visitedPages.trackChanges = false;
    requestedSinceFlush_ = false;
    journaledCookie_.clear();
    PictureArchive* archive = host_.archive();
    if (!archive || !archive->usable())
        return;
    auto journal = std::make_unique<RunJournal>(*archive);
    const bool ok = resumed ? journal->resume(resumed->id)
                            : journal->begin(startUrl, host_.runOptions());
    sayArchiveTrouble();
    if (!ok)
        return;
    journal_ = std::move(journal);
    visitedPages.trackChanges = true;
}

JournalFrame SiteCrawl::journalFrameOf(const OpenPage& page) const {
    JournalFrame frame;
    frame.address = page.address;
    frame.visit = page.visit;
    frame.level = page.level;
    frame.acted = static_cast<std::int64_t>(page.acted);
    frame.linksOnly = page.linksOnly;
    frame.stylesheet = page.stylesheet;
    frame.cut = page.cut;
    return frame;
}

void SiteCrawl::journalItem(bool evenStopped) {
    if (!journal_ || (stopWalk && !evenStopped))
        return;
    // One turn of the walk changes the top frame, and the one below it when it opened or
    // closed a frame.
    const std::size_t open = openPages_.size();
    for (std::size_t at = open >= 2 ? open - 2 : 0; at < open; ++at) {
        OpenPage& page = *openPages_[at];
        if (page.journaledActed == page.acted && page.journaledCut == page.cut)
            continue;
        journal_->frame(at, journalFrameOf(page));
        page.journaledActed = page.acted;
        page.journaledCut = page.cut;
    }
    for (const std::string& address : visitedPages.takeChanged()) {
        const VisitedPages::Visit* visit = visitedPages.stored(address);
        if (!visit)
            continue;
        JournalVisit row;
        row.address = address;
        row.level = visit->level;
        row.cut = visit->cut;
        row.redirectsTo = visit->redirectsTo;
        row.linksKept = visit->linksKept;
        if (visit->linksKept)
            row.links = VisitedPages::linksText(visit->links);
        journal_->visit(row);
    }
    if (savedCookie != journaledCookie_) {
        journaledCookie_ = savedCookie;
        journal_->cookie(savedCookie);
    }
    if (journal_->due(requestedSinceFlush_ || evenStopped)) {
        requestedSinceFlush_ = false;
        pictureUnjournaled_ = false;
        journal_->flush();
        sayArchiveTrouble();
    }
}

void SiteCrawl::journalClose(std::size_t position) {
    if (journal_ && !stopWalk)
        journal_->closeFrame(position);
}

void SiteCrawl::journalPicture(const std::string& address) {
    // Fetched is fetched, Stop or not.
    if (journal_)
        journal_->picture(address);
}

void SiteCrawl::journalEnd() {
    if (!journal_)
        return;
    visitedPages.trackChanges = false;
    if (std::uncaught_exceptions() > 0) {
        // Frames closed by the error's unwinding are not the walk's: the last writing stands.
        journal_->freeze();
    } else if (!stopWalk) {
        journal_->finish();
    } else {
        journal_->flush();
    }
    sayArchiveTrouble();
    journal_.reset();
    pictureUnjournaled_ = false;
}

bool SiteCrawl::resumeLastRun() {
    if (running())
        return false;
    PictureArchive* archive = host_.archive();
    std::optional<JournalRun> run;
    if (archive)
        run = RunJournal::lastUnfinished(*archive);
    sayArchiveTrouble();
    if (!run) {
        host_.addToLog("No interrupted run to resume.");
        return false;
    }
    startRun(&*run);
    return true;
}

void SiteCrawl::resumeWalk(const JournalRun& run) {
    host_.addToLog("Resuming the interrupted run from " + startUrl + ".");
    for (const JournalVisit& row : run.visits) {
        VisitedPages::Visit visit;
        visit.level = row.level;
        visit.cut = row.cut;
        visit.redirectsTo = row.redirectsTo;
        visit.linksKept = row.linksKept;
        if (row.linksKept)
            visit.links = VisitedPages::readLinks(row.links);
        visitedPages.restore(row.address, std::move(visit));
    }
    for (const std::string& address : run.pictures)
        fetchedImages.Add(address);
    savedCookie = run.cookie;
    journaledCookie_ = savedCookie;
    if (run.frames.empty() && run.visits.empty()) {
        // Cut short before its first page: it starts from the beginning.
        go(startUrl, 0);
        return;
    }
    FrameScope scope(*this, 0);
    for (const JournalFrame& frame : run.frames) {
        if (stopWalk)
            break;
        reopen(frame);
    }
    // The frames as they are now: one that could not be fetched again is gone from the
    // stack, and the positions above it moved down.
    if (journal_ && !stopWalk) {
        std::vector<JournalFrame> frames;
        for (const auto& page : openPages_) {
            frames.push_back(journalFrameOf(*page));
            page->journaledActed = page->acted;
            page->journaledCut = page->cut;
        }
        journal_->setFrames(frames);
        journal_->flush();
    }
    drainTo(0);
}

bool SiteCrawl::reopen(const JournalFrame& frame) {
    std::string url = frame.address;
    if (url.empty() || !paceRequest())
        return false;
    preparePageRequest(url);
    try {
        const RequestOutcome got = ask(TCmdType::CmdGET, url, false, true);
        if (got.hostInvalid)
            return false;
        if (got.redirected)
            url = withoutFragment(got.target);
        currentUrl = url;
        const std::string cookie = NMHTTP1.receivedCookie();
        if (!cookie.empty())
            savedCookie = cookie;
    } catch (const ESockError& e) {
        host_.showStatus(e.what());
        host_.addToLog("Page not fetched again: " + frame.address + " -- " + e.what());
        NMHTTP1.Body.clear();
        return false;
    } catch (const EAbortError&) {
        stopWalk = true;
        host_.addToLog("Abort Error in go()");
        return false;
    }
    hostInvalid = false;
    redirected = false;
    redirectToWalked = false;
    if (NMHTTP1.bodyRefused() || stopWalk) {
        host_.addToLog("Page not fetched again: " + frame.address);
        return false;
    }
    openPage(frame.level, pageDirectoryOf(url), frame.visit, frame.linksOnly,
             frame.stylesheet ? ScanText::Stylesheet : ScanText::Page);
    OpenPage& page = *openPages_.back();
    page.cut = frame.cut;
    // Past what the run had acted on: the same items, as the scan is the same.
    PageItem item;
    while (page.acted < static_cast<std::size_t>(frame.acted) && page.next(item)) {
    }
    if (page.scan)
        page.scan->takeOtherTypePictures();
    page.lookedAt = page.acted;
    page.pagesLookedAt = page.acted;
    return true;
}
