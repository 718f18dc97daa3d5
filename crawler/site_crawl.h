// SiteCrawl: the crawl engine. It owns the HTTP client and every piece of crawl state, starts a
// run (btnGoClick), walks the site (go, scanPage), downloads pictures (retrieveImage), stops
// (btnStopClick) and turns the client's events into status texts, progress and log lines. It
// sees whoever shows it only through CrawlHost (crawl_host.h) and needs no window: the main
// window forwards its handlers here, and gleanery-crawl runs it from the command line.
//
// The walk is depth-first and keeps the order a recursion go -> scanPage -> go would have, but
// without the recursion: every page being scanned is a frame on an explicit stack (openPages_),
// and one loop pulls the next item of the top frame. A link that leads to a page pushes that
// page's frame, so the linked page, its own links included, is done before the next item of the
// page that led to it, exactly as before; the machine stack stays flat at any link depth. What
// the open frames hold is their page texts, so they are also bounded: past pageTextBudget bytes
// a deeper page is not fetched (and the log says so).
//
// Re-entrancy: a request blocks in the client's nested event loop, and everything the window
// lets the user do runs inside it (Stop, the option boxes, the gallery). Go is refused while a
// run is in progress, with one exception: the login restart. When a 401 asks for a login and
// the user gives one, NMHTTP1AuthenticationNeeded starts a new run from the address box inside
// the request that asked (through the host's restartFromAddressBox, which calls btnGoClick).
// That run pushes its frames above the interrupted run's frames and drains only its own, so it
// ends before the request returns; the interrupted request then gets back what it had (its
// address, body and picture file: one scoped snapshot) and the outer walk goes on with the
// state the nested run left (stopWalk, visitedPages).
#pragma once

#include "content_hash.h"
#include "crawl_host.h"
#include "incoming_lock.h"
#include "lane_scheduler.h"
#include "nmhttp.h"
#include "page_scan.h"
#include "request_outcome.h"
#include "run_tally.h"
#include "text_list.h"
#include "visited_pages.h"

#include <array>
#include <map>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PictureFile;
class QEventLoop;
class RunJournal;
struct JournalFrame;
struct JournalRun;

class SiteCrawl {
public:
    explicit SiteCrawl(CrawlHost& host);
    ~SiteCrawl();
    SiteCrawl(const SiteCrawl&) = delete;
    SiteCrawl& operator=(const SiteCrawl&) = delete;

    // ---- the steps ----
    // Starts a run from the address box and returns when it has ended. Refused (returns at
    // once) while a run is in progress, but for the login restart.
    void btnGoClick();
    // The walk step for one address at a link level; returns when that address, and every
    // page reached from it, is done.
    void go(const std::string& url, int level);
    // Scans the page the client just fetched (its Body) against its base address, following
    // what it finds; returns when the scan and everything it led to is done.
    void scanPage(int level, const std::string& base);
    // Downloads one picture into the incoming directory.
    void retrieveImage(const std::string& address);
    // Stop: aborts the transfer in progress.
    void btnStopClick();
    // Continues the archive's last run that was cut short (Stop, a closed program, a kill, a
    // power loss) where it was, with the options it had (the host has set them from the run's
    // runOptions text); returns when it has ended. False, logged, when there is none.
    bool resumeLastRun();

    // ---- the client's events (wired by the constructor) ----
    void NMHTTP1HostResolved();
    void NMHTTP1Connect();
    void NMHTTP1InvalidHost(bool& handled);
    void NMHTTP1ConnectionFailed();
    void NMHTTP1PacketRecvd();
    void NMHTTP1Redirect(bool& handled);
    void NMHTTP1Success(TCmdType kind);
    void NMHTTP1Failure(TCmdType kind);
    void NMHTTP1Status(const std::string& status);
    void NMHTTP1Disconnect();
    void NMHTTP1AuthenticationNeeded();

    // True while a run is in progress.
    bool running() const { return crawlRuns > 0; }

    // ---- state: one copy each, for the whole program session ----
    TNMHTTP NMHTTP1;                // the client, with the form's design settings
    bool stopWalk = false;          // the run is to end
    bool loginGiven = false;        // set by the login's OK, cleared by its Cancel
    VisitedPages visitedPages;      // addresses accepted in the current run, with their levels
    TextList fetchedImages;         // picture addresses downloaded since the program started
    std::string startUrl;           // start address of the current run, with its scheme
    std::string savedCookie;        // relayed from the last response that set one
    std::string currentUrl;         // address of the transfer in progress
    std::string currentPageDir;     // pageDirectory of the page last requested
    std::string currentPictureFile; // local path of the picture being downloaded; else empty
    std::string currentPictureName; // its file name, the gallery entry
    bool hostInvalid = false;       // the client could not resolve the host
    bool redirected = false;        // the client followed a redirect
    std::string redirectedTo;       // where the last redirect of the transfer led
    bool redirectToWalked = false;  // a page's redirect was not followed: it leads to a page walked
    bool headerOnly = false;        // the size test's header request is in flight
    bool pictureArrived = false;    // the picture request in flight had a success reply
    int crawlRuns = 0;              // runs in progress (the login restart nests one)
    bool loginRestart = false;      // the next btnGoClick is the restart after a login
    RunTally tally;                 // what the run in progress has done so far

    // The most page text the open frames may hold before a deeper page is refused.
    std::size_t pageTextBudget = std::size_t{256} << 20;
    // Bytes the open frames hold now.
    std::size_t heldPageBytes() const { return heldPageBytes_; }
    // Frames open now: the pages whose scans are in progress.
    std::size_t openPageCount() const { return openPages_.size(); }
    // The requests fetched ahead of the walk.
    const LaneScheduler& lanes() const { return lanes_; }

private:
    struct OpenPage;
    friend class FrameScope;
    // Marks the end of a request when it leaves scope.
    struct RequestEnd {
        SiteCrawl& crawl;
        ~RequestEnd() { crawl.requestEnded(); }
    };

    // One request of the walk (a page's or a picture's GET, the size test's HEAD), asked once
    // more after a busy server's Retry-After when `retry`; what it came to, its marks cleared.
    // The client's errors leave it as they come.
    RequestOutcome ask(TCmdType kind, const std::string& url, bool picture, bool retry);

    // go's rules and request for one address; a fetched page becomes a new open frame
    // instead of being scanned here.
    // A `stylesheet` is fetched as a page is, once per run whatever the depth, and read as a
    // stylesheet when the reply says it is one.
    void step(const std::string& address, int level, bool stylesheet = false);
    // Opens a frame for the text the client holds: the page `visit` in the visited list
    // (empty for none), walked again for its links only when `linksOnly`; or a stylesheet.
    void openPage(int level, const std::string& base, const std::string& visit = {},
                  bool linksOnly = false, ScanText what = ScanText::Page);
    // The options a text is scanned with, as they stand now.
    ScanOptions scanOptions();
    // Called between items and every so much scanning: lets the program's events run (Stop,
    // the window) every few milliseconds; false once the walk is to end.
    bool giveWay();
    // The depth refused something the top frame leads to.
    void markCut();
    // Works the open frames until only `depth` of them are left.
    void drainTo(std::size_t depth);
    void closeTopPage();
    void resetProgress();
    // Waits until "Wait between requests" has passed since the last request of the run ended,
    // keeping the window live; false when Stop ended the wait (the run is then to end).
    bool paceRequest();
    // Marks the end of a request, however it ended, for the next one's wait.
    void requestEnded();
    // After a 429 or 503 with a Retry-After: logs it, waits that long (at most 120 s) and says
    // whether to ask once more (not when Stop ended the wait). The failure just counted is
    // taken back, the retry counting for itself.
    bool waitToRetry(const std::string& address, bool picture);
    // Waits `ms` in a nested loop that keeps the window live; false when Stop ended it.
    bool waitLive(long long ms);

    // The picture download's steps (image_retrieval.cpp). A free local name for `name` in
    // `path` (it, or the first free -N suffix); false, with the box, when all are taken.
    bool freeName(const std::string& incoming, const std::string& name, std::string& path);
    // A download that had a success reply: kept under `path` (the local `name` or one of its
    // -N suffixes) when it is a picture.
    void keepPicture(PictureFile& file, const std::string& address, const std::string& incoming,
                     const std::string& name, std::string path);
    // Fetching ahead (fetch_ahead.cpp): what the top pages lead to next goes out over the free
    // lanes, as far as the walk's rules can tell now.
    enum class Ahead { Started, Skipped, NoLane };
    void fetchAhead();
    void pagesFirst(int depth);
    Ahead pictureAhead(const std::string& found);
    Ahead linkAhead(const PageItem& item, int level, int depth, OpenPage& from);
    // The pictures of the pages `page` links to that have arrived ahead of the walk.
    Ahead picturesOfPagesAhead(OpenPage& page);
    // The address a picture is requested at.
    static std::string pictureRequest(const std::string& address);

    // The checks against what was collected before (collection_checks.cpp). A run begins:
    // the pictures it saved are forgotten, and the archive's trouble may be told again.
    void beginCollectionRun();
    // A run ends: what it recorded is written out.
    void endCollectionRun();
    // "Skip pictures collected in earlier runs" holds for `address`. The forecast asks with
    // `walk` false: what goes wrong then is said by the walk, where the one-lane walk says it.
    bool collectedBefore(const std::string& address, bool walk = true);
    // The rule that ends a picture's transfer when its header gives too small a size, from
    // "Skip pictures smaller than" as it stands; no rule when it is empty or not understood
    // (which the walk says, once a run).
    TNMHTTP::BodyCut pixelCut(bool walk = true);
    // A transfer that rule ended: says so, with the size its file's header gives.
    void tooSmall(const PictureFile& file, const std::string& address);
    // The bytes of a download that holds a picture: their hash, and whether they are a
    // duplicate the user does not want kept (said in the log).
    std::optional<ContentHash> hashFor(const PictureFile& file);
    bool duplicate(const std::optional<ContentHash>& hash, const std::string& address);
    // A picture kept as `incoming`/`name`: recorded in the archive and for this run.
    void archivePicture(const PictureFile& file, const std::optional<ContentHash>& hash,
                        const std::string& address, const std::string& incoming,
                        const std::string& name);
    // The archive went out of use: said once.
    void sayArchiveTrouble();

    // A run's start: btnGoClick's, or a resumed run's.
    void startRun(const JournalRun* resumed);
    // The run written down as it goes (run_record.cpp): begun (a new run, or one resumed);
    // the state after each item the walk finished; a frame closed; the run's end.
    void journalBegin(const JournalRun* resumed);
    // `evenStopped`: the item was finished before a Stop (its picture saved).
    void journalItem(bool evenStopped = false);
    void journalClose(std::size_t position);
    void journalEnd();
    void journalPicture(const std::string& address);
    JournalFrame journalFrameOf(const OpenPage& page) const;
    // A resumed run: its visited list back, its open pages fetched again and scanned past
    // what was done, and the walk goes on.
    void resumeWalk(const JournalRun& run);
    bool reopen(const JournalFrame& frame);
    // The client set for a page's request, as the walk asks for one.
    void preparePageRequest(const std::string& url);

    // The error boxes a run may open, each shown once per run and logged after that.
    enum class ErrorBox { NoFreeName, CannotWrite, count };
    void showErrorOnce(ErrorBox cause, const std::string& text);

    CrawlHost& host_;
    LaneScheduler lanes_{NMHTTP1};
    std::vector<std::unique_ptr<OpenPage>> openPages_;
    std::size_t heldPageBytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastRequestEnd_;
    TextList loginRefusedHosts_; // hosts whose login the user cancelled in this run
    std::string loginGivenTo_;   // the host the user's last login went to, and its user name
    std::string loginGivenUser_;
    std::array<bool, static_cast<std::size_t>(ErrorBox::count)> errorBoxesShown_{};
    QEventLoop* pacingWait_ = nullptr; // the wait in progress, if any
    bool walkingRedirectTarget_ = false; // step() is walking where a stopped redirect led
    int asking_ = 0; // a question or box of the run is open
    bool givingWay_ = false; // giveWay is running the program's events
    std::chrono::steady_clock::time_point lastGaveWay_{};
    std::map<ContentHash, std::string> savedThisRun_; // hash -> name of the pictures kept
    std::string minPixelsRefused_; // a "Skip pictures smaller than" text already said unread
    IncomingLock incomingLock_; // held while a run writes into its incoming folder
    std::unique_ptr<RunJournal> journal_; // the run written down as it goes; null: not
    bool requestedSinceFlush_ = false;    // a request went out since the journal last wrote
    bool pictureUnjournaled_ = false;     // a picture was saved that the journal has not written
    std::string journaledCookie_;
};
