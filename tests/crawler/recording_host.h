// RecordingHost: the crawl engine's host for tests, without a window. Its live reads are plain
// members named after the window's controls; a test sets them before a run or changes them
// during one (from a watcher), and the engine reads them at the moment it decides, as it reads
// the window's boxes. Every tell and every ask goes into one list of events, in the order the
// engine made them. Asks are answered from scripted answers; one the test did not script fails
// the test and gets the answer that ends the run soonest.
#pragma once

#include "crawl_host.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class SiteCrawl;

struct HostEvent {
    enum class Kind {
        RunBegins,
        RunEnds,
        History,          // text: the typed address
        Status,           // text
        Log,              // text: the line
        Progress,         // maximum, position
        ProgressPosition, // position
        ProgressLabel,    // text
        PictureListed,    // text: the file name
        AskYesNo,         // text: the question
        ShowError,        // text
        AskLogin,
        Restart,     // restartFromAddressBox
        ErrorReport, // text: the message of an error that left a run (see runReportingErrors)
    };
    Kind kind = Kind::Log;
    std::string text;
    int maximum = 0;
    int position = 0;

    friend bool operator==(const HostEvent&, const HostEvent&) = default;
};

// One line per event: "status Done.", "log Success", "progress 8000 1000", "position 0",
// "label 12% of 8000", "listed a.gif", "run begins", "run ends", "history 127.0.0.1:80/",
// "yes/no <question>", "error <text>", "login?", "restart", "report <message>".
std::string describe(const HostEvent& event);
void PrintTo(const HostEvent& event, std::ostream* os);

class RecordingHost : public CrawlHost {
public:
    using Kind = HostEvent::Kind;

    // ---- live reads, under the window's control names ----
    std::string urlSelector; // the address box
    std::string incomingDir;
    std::string xferDir;
    std::string recurseDepth = "2";
    bool walkOffsite = false;
    bool getTwice = false;
    bool chkSameName = false;
    bool chkMinSize = false;
    std::string minSize;
    bool isProxy = false;
    std::string proxyHost; // Edit1
    std::string proxyPort; // Edit3
    std::string waitBetween; // "Wait between requests (ms):"
    bool widerSources = true; // "Find pictures in srcset, lazy-loading and style attributes"
    bool moreTypes = false;   // "Also collect .jpeg and .png"
    bool readMarkup = false;  // "Read pages as markup (skip scripts, ...)"
    bool skipEarlier = false;    // "Skip pictures collected in earlier runs"
    bool skipDuplicates = false; // "Skip duplicates by content"
    std::string minPixels;       // "Skip pictures smaller than W × H pixels"
    PictureArchive* pictureArchive = nullptr;
    int connections = 1;      // "Connections per site:"

    // ---- scripted answers, taken in turn ----
    // Unscripted: the test fails and the answer is No.
    std::deque<bool> yesNoAnswers;
    // Unscripted: the test fails and the answer is Cancel.
    std::deque<LoginAnswer> loginAnswers;
    std::vector<LoginAsk> loginAsks; // every login asked for, in order
    static LoginAnswer given(const std::string& userId, const std::string& password);
    static LoginAnswer refused();
    static LoginAnswer dismissed();

    // The engine whose btnGoClick the login restart calls.
    void attach(SiteCrawl& crawl) { crawl_ = &crawl; }

    // Go as the window's button gives it: the engine's btnGoClick, and an error that leaves it
    // ends there, recorded as an ErrorReport with the error's message (the window shows it in
    // the standard error report, which may add a full stop).
    void runReportingErrors();

    // Called with every event right after it is recorded, inside the engine's call, in the
    // order they were added. A watcher may change the live reads, act on the engine or add
    // events (those reach the watchers too, before the call returns).
    void watch(std::function<void(const HostEvent&)> watcher);
    void clearWatchers() { watchers_.clear(); }

    const std::vector<HostEvent>& events() const { return events_; }
    // The texts of the events of one kind, in order (log lines, statuses, questions, ...).
    std::vector<std::string> texts(Kind kind) const;
    // describe() of the events of the given kinds (all kinds when empty), in order.
    std::vector<std::string> trace(std::initializer_list<Kind> kinds = {}) const;
    // The last status text; empty before the first.
    std::string status() const;
    // Forgets the events recorded so far (answers and watchers stay).
    void clear() { events_.clear(); }

    // ---- CrawlHost ----
    std::string addressText() override { return urlSelector; }
    std::string incomingText() override { return incomingDir; }
    std::string transferText() override { return xferDir; }
    std::string depthText() override { return recurseDepth; }
    bool walkOffsiteChecked() override { return walkOffsite; }
    bool getTwiceChecked() override { return getTwice; }
    bool sameNameChecked() override { return chkSameName; }
    bool minSizeChecked() override { return chkMinSize; }
    std::string minSizeText() override { return minSize; }
    bool proxyChecked() override { return isProxy; }
    std::string proxyHostText() override { return proxyHost; }
    std::string proxyPortText() override { return proxyPort; }
    std::string waitBetweenRequestsText() override { return waitBetween; }
    bool widerPictureSourcesChecked() override { return widerSources; }
    bool morePictureTypesChecked() override { return moreTypes; }
    bool readMarkupChecked() override { return readMarkup; }
    bool skipEarlierRunsChecked() override { return skipEarlier; }
    bool skipDuplicatesChecked() override { return skipDuplicates; }
    std::string minPixelsText() override { return minPixels; }
    PictureArchive* archive() override { return pictureArchive; }
    int connectionsPerSite() override { return connections; }

    void runBegins() override;
    void runEnds() override;
    void recordHistory(const std::string& typed) override;
    void showStatus(const std::string& text) override;
    void addToLog(const std::string& line) override;
    void showProgress(int maximum, int position) override;
    void showProgressPosition(int position) override;
    void showProgressLabel(const std::string& text) override;
    void pictureListed(const std::string& name) override;
    bool askYesNo(const std::string& question) override;
    void showError(const std::string& text) override;
    LoginAnswer askLogin(const LoginAsk& ask) override;
    void restartFromAddressBox() override;

private:
    void record(HostEvent event);

    SiteCrawl* crawl_ = nullptr;
    std::vector<HostEvent> events_;
    std::vector<std::shared_ptr<std::function<void(const HostEvent&)>>> watchers_;
};
