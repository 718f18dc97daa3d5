// The engine's construction and the start of a run: btnGoClick, Stop.
#include "site_crawl.h"

#include "open_page.h"
#include "run_journal.h"
#include "url_helpers.h"
#include "whole_number.h"

#include <QEventLoop>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Creates the directory and every missing one above it. An empty name is the one failure
// reported here; any other failure shows up when the first picture cannot be written.
void forceDirectories(const std::string& path) {
    if (path.empty())
        throw std::runtime_error("Unable to create directory");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// False when the directory is missing and the user would not have it created.
bool offerDirectory(CrawlHost& host, const std::string& path, const char* question) {
    if (directoryExists(path))
        return true;
    if (!host.askYesNo(question))
        return false;
    forceDirectories(path);
    return true;
}
} // namespace

SiteCrawl::SiteCrawl(CrawlHost& host) : host_(host) {
    // The client with the form's design settings; a run sets what it relies on.
    NMHTTP1.TimeOut = 10000;
    NMHTTP1.ReportLevel = 0;
    NMHTTP1.Port = 0;
    NMHTTP1.ProxyPort = 0;
    NMHTTP1.Body = "down.html";
    NMHTTP1.Header = "Head.txt";
    NMHTTP1.InputFileMode = true;
    NMHTTP1.OutputFileMode = false;
    // Its events reach the handlers directly, inside the request that fires them; what
    // escapes a handler leaves the request and ends in the report of whoever started the run.
    NMHTTP1.OnHostResolved = [this] { NMHTTP1HostResolved(); };
    NMHTTP1.OnInvalidHost = [this](bool& handled) { NMHTTP1InvalidHost(handled); };
    NMHTTP1.OnConnect = [this] { NMHTTP1Connect(); };
    NMHTTP1.OnConnectionFailed = [this] { NMHTTP1ConnectionFailed(); };
    NMHTTP1.OnPacketRecvd = [this] { NMHTTP1PacketRecvd(); };
    NMHTTP1.OnStatus = [this](const std::string& status) { NMHTTP1Status(status); };
    NMHTTP1.OnDisconnect = [this] { NMHTTP1Disconnect(); };
    NMHTTP1.OnRedirect = [this](bool& handled) { NMHTTP1Redirect(handled); };
    NMHTTP1.OnAuthenticationNeeded = [this] { NMHTTP1AuthenticationNeeded(); };
    NMHTTP1.OnSuccess = [this](TCmdType kind) { NMHTTP1Success(kind); };
    NMHTTP1.OnFailure = [this](TCmdType kind) { NMHTTP1Failure(kind); };
    // A lane that came free is given the next thing ahead at once, not at the walk's next step;
    // never while the user is being asked something (a login holds its site's lanes), nor
    // between a picture's save and the run's journal writing it down (a run killed then would
    // fetch it again when resumed: the walk's next step writes it, then fetches ahead).
    NMHTTP1.OnPrefetchDone = [this] {
        if (running() && asking_ == 0 && !givingWay_ && !pictureUnjournaled_)
            fetchAhead();
    };
}

SiteCrawl::~SiteCrawl() = default;

void SiteCrawl::btnGoClick() {
    // One run at a time: Go during a run is refused. The login restart is the one nested run,
    // started on purpose from inside the request that asked for the login.
    if (crawlRuns > 0 && !loginRestart)
        return;
    loginRestart = false;
    startRun(nullptr);
}

void SiteCrawl::startRun(const JournalRun* resumed) {
    if (!offerDirectory(host_, host_.incomingText(), "Incoming directory doesn't exist -- create?"))
        return;
    if (!offerDirectory(host_, host_.transferText(), "Xfer directory doesn't exist -- create?"))
        return;

    NMHTTP1.ReportLevel = 2;
    stopWalk = false;

    const std::string typed = host_.addressText();
    if (typed.empty())
        return;

    if (host_.proxyChecked()) {
        NMHTTP1.Proxy = host_.proxyHostText();
        NMHTTP1.ProxyPort = strToInt(host_.proxyPortText());
    } else {
        // Unchecked means no proxy, also when one was used earlier in the session.
        NMHTTP1.Proxy.clear();
        NMHTTP1.ProxyPort = 0;
    }

    startUrl = isAbsoluteAddress(typed) ? typed : "http://" + typed;
    // As the scanner writes the addresses it finds, so a link back to the start is the start.
    percentEncodeUnsafe(startUrl);
    if (resumed)
        startUrl = resumed->start;
    host_.recordHistory(typed);

    visitedPages.Clear();
    try {
        NMHTTP1.Abort();
    } catch (const EAbortError&) {
        // whatever was in progress is abandoned, which is the point
    }

    // A login restart goes on counting for the run the user started.
    int leftovers = 0;
    if (crawlRuns == 0) {
        tally = RunTally{};
        lastRequestEnd_.reset(); // the first request of a run never waits
        loginRefusedHosts_.Clear();
        errorBoxesShown_ = {};
        beginCollectionRun();
        lanes_.beginRun(host_.connectionsPerSite());
        incomingLock_ = IncomingLock::take(host_.incomingText(), leftovers);
    }
    journalBegin(resumed);
    ++crawlRuns;
    host_.runBegins();
    if (leftovers > 0)
        host_.addToLog("Removed " + std::to_string(leftovers) +
                       " unfinished download(s) left in the incoming folder by an interrupted run.");
    struct RunEnd {
        SiteCrawl& crawl;
        ~RunEnd() {
            // A run that requested nothing (its depth refused at once) has nothing to sum up.
            const bool last = --crawl.crawlRuns == 0;
            if (last) {
                crawl.lanes_.dropAll(); // nothing fetched ahead outlives the run
                crawl.incomingLock_ = IncomingLock{};
                crawl.journalEnd();
                crawl.endCollectionRun();
            }
            if (last && !crawl.tally.empty())
                crawl.host_.addToLog(crawl.tally.summary());
            // A run that saved nothing says why where the user looks, not only deep in the log.
            const std::string why =
                last ? crawl.tally.nothingSaved(crawl.stopWalk,
                                                crawl.host_.morePictureTypesChecked())
                     : std::string();
            if (!why.empty()) {
                crawl.host_.showStatus(why);
                crawl.host_.addToLog(why);
            }
            crawl.host_.runEnds();
        }
    } runEnd{*this};
    if (resumed)
        resumeWalk(*resumed);
    else
        go(startUrl, 0);
}

void SiteCrawl::btnStopClick() {
    // Stop during a run ends the run, whatever the transfer is doing: in its lookup, between
    // two requests, or just finished and not yet handed back, an abort alone would let the walk
    // go on. The aborted transfer still fails with its phase's own texts.
    if (running()) {
        stopWalk = true;
        tally.stopped = true;
    }
    if (givingWay_) {
        // Stop came while a page was being scanned: no transfer is in progress, and the walk
        // that is reading ahead unwinds first; the lanes go when the run ends.
        host_.showStatus("Aborted by user.");
        host_.addToLog("Aborted by user.");
        return;
    }
    // Every lane ends at once, and what it was writing goes.
    lanes_.dropAll();
    if (pacingWait_)
        pacingWait_->quit();
    try {
        NMHTTP1.Abort();
    } catch (const EAbortError&) {
        // the abort of a transfer in progress is what was asked for
    }
    host_.showStatus("Aborted by user.");
    host_.addToLog("Aborted by user.");
}
