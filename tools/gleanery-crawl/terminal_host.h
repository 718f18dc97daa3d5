// TerminalHost: the crawl engine shown on a terminal, as the main window shows it. The boxes
// are the settings the command line and the hive gave; the Log tab's lines and the status line
// go to standard output; error boxes and questions to standard error; the login is asked on
// the terminal. Every call is handled before it returns, as the engine requires.
#pragma once

#include "command_line.h"
#include "crawl_host.h"
#include "crawl_settings.h"
#include "picture_archive.h"
#include "terminal_login.h"

#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class SiteCrawl;
struct RunTally;

// The program's exit statuses, as wget's where they mean the same.
constexpr int exitOk = 0;           // the run went well (pictures that failed allowed)
constexpr int exitFailed = 1;       // any other failure: not started, an error ended it...
constexpr int exitBadCommandLine = 2;
constexpr int exitUnreachable = 4;  // the start page could not be reached
constexpr int exitLoginRefused = 6; // a login was asked for and refused or cancelled
constexpr int exitErrorReply = 8;   // the start page answered an error
constexpr int exitStopped = 130;    // Ctrl+C or SIGTERM, as a shell reports SIGINT

// The status of a run that began and ended without an error, from what it met.
int exitStatusOf(const RunTally& tally);

class TerminalHost : public CrawlHost {
public:
    // `answerYes`: the create-folder questions are answered Yes (--yes); else No.
    // `verbosity`: how much of the log standard output gets.
    TerminalHost(CrawlSettings settings, bool answerYes, Verbosity verbosity = Verbosity::all,
                 std::FILE* out = stdout, std::FILE* err = stderr, int inputFd = 0);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // The engine shown here: the login restart and Stop act on it.
    void attach(SiteCrawl& crawl) { crawl_ = &crawl; }
    // run() goes on with the archive's last run cut short instead of pressing Go.
    void setResume(bool resume) { resume_ = resume; }
    // A descriptor that is readable while a stop is on its way (a login prompt gives up).
    void setStopPendingFd(int fd) { stopPendingFd_ = fd; }

    // Presses Go once; returns when the run has ended, with the program's exit status: 130
    // after a stop; 1 when no run began, an error ended it or its log could not be written (the
    // reason is on standard error by then); else exitStatusOf the run.
    int run();
    // What the window's close does to a run in progress: the walk is to end, and Stop.
    void stop();

    // ---- live reads ----
    std::string addressText() override { return addressBox_; }
    std::string incomingText() override { return settings_.incoming; }
    std::string transferText() override { return settings_.transfer; }
    std::string depthText() override { return settings_.depth; }
    bool walkOffsiteChecked() override { return settings_.dontWalkOffsite; }
    bool getTwiceChecked() override { return settings_.dontGetPicsTwice; }
    bool sameNameChecked() override { return settings_.dontGetSameName; }
    bool minSizeChecked() override { return settings_.minSizeChecked; }
    std::string minSizeText() override { return settings_.minSize; }
    bool proxyChecked() override { return settings_.useProxy; }
    std::string proxyHostText() override { return settings_.proxyHost; }
    std::string proxyPortText() override { return settings_.proxyPort; }
    std::string waitBetweenRequestsText() override { return settings_.waitBetween; }
    int connectionsPerSite() override { return settings_.connectionsPerSite; }
    bool widerPictureSourcesChecked() override { return settings_.widerPictureSources; }
    bool morePictureTypesChecked() override { return settings_.morePictureTypes; }
    bool readMarkupChecked() override { return settings_.readMarkup; }
    bool skipEarlierRunsChecked() override { return settings_.skipEarlierRuns; }
    bool skipDuplicatesChecked() override { return settings_.skipDuplicates; }
    std::string minPixelsText() override { return settings_.minPixels; }
    // Opened when the first run asks for it.
    PictureArchive* archive() override;
    std::string runOptions() override;

    // ---- tells ----
    void runBegins() override;
    void runEnds() override;
    void recordHistory(const std::string& typed) override;
    void showStatus(const std::string& text) override;
    void addToLog(const std::string& line) override;
    void showProgress(int maximum, int position) override;
    void showProgressPosition(int position) override;
    void showProgressLabel(const std::string& text) override;
    void pictureListed(const std::string& name) override;

    // ---- asks ----
    bool askYesNo(const std::string& question) override;
    void showError(const std::string& text) override;
    LoginAnswer askLogin(const LoginAsk& ask) override;
    void restartFromAddressBox() override;

private:
    // Whether a log line the engine makes now is printed at this verbosity.
    bool shown(const std::string& line);
    int failuresSoFar() const;
    void printLine(const std::string& line);
    // The status line held back to see whether the log repeats it; printed now.
    void printHeldStatus();
    // One line on standard error, after everything printed so far.
    void tell(const std::string& text);
    // Go; false when an error escaped it, with the window's error report text in `error`.
    bool pressGo(std::string& error);

    CrawlSettings settings_;
    std::unique_ptr<PictureArchive> archive_;
    bool resume_ = false;
    bool answerYes_;
    Verbosity verbosity_;
    int failuresSeen_ = 0; // the run's failure count at the last line: a rise marks a failure
    bool stopping_ = false; // Stop's own lines are printed at every verbosity
    std::FILE* out_;
    std::FILE* err_;
    TerminalLogin login_;
    SiteCrawl* crawl_ = nullptr;
    int stopPendingFd_ = -1;

    // The address box: its text, and its list, the history (newest first, no repeats, 8).
    std::string addressBox_;
    std::vector<std::string> history_;

    std::string statusLine_; // what the window's status line shows now
    bool statusHeld_ = false;
    QTimer statusTimer_; // prints a held status line once the event loop runs again

    int runsOpen_ = 0; // the login restart nests a run in the one it interrupts
    bool runBegan_ = false;
    bool questionRefused_ = false;
    bool stopped_ = false;
};
