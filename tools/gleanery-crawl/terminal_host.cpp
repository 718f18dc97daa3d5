#include "terminal_host.h"

#include "settings_text.h"
#include "site_crawl.h"
#include "terminal_text.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
constexpr const char* statusMark = "[status] ";
constexpr std::size_t historySize = 8;
} // namespace

TerminalHost::TerminalHost(CrawlSettings settings, bool answerYes, Verbosity verbosity,
                           std::FILE* out, std::FILE* err, int inputFd)
    : settings_(std::move(settings)), answerYes_(answerYes), verbosity_(verbosity), out_(out),
      err_(err),
      login_(inputFd, fileno(err)), addressBox_(settings_.address) {
    // A status text and the log line that repeats it come in one step of the engine, with no
    // event loop between them; a status line still held when the loop runs again is one the
    // log does not repeat.
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(0);
    QObject::connect(&statusTimer_, &QTimer::timeout, &statusTimer_, [this] { printHeldStatus(); });
}

PictureArchive* TerminalHost::archive() {
    if (!archive_)
        archive_ = std::make_unique<PictureArchive>(
            settings_.archive.empty() ? PictureArchive::defaultPath() : settings_.archive);
    return archive_.get();
}

std::string TerminalHost::runOptions() {
    return settingsText(settings_);
}

TerminalHost::~TerminalHost() {
    printHeldStatus();
    std::fflush(out_);
}

int TerminalHost::run() {
    std::string error;
    const bool ended = pressGo(error);
    printHeldStatus();
    // A stop asked for ends with the status of a program a signal stopped, whatever the run
    // had met by then.
    if (stopped_)
        return exitStopped;
    if (!ended) {
        tell(error);
        return exitFailed;
    }
    if (!runBegan_) {
        // A question answered No has said why already.
        if (!questionRefused_)
            tell(addressBox_.empty() ? "not started: the address is empty" : "not started");
        return exitFailed;
    }
    // The log is the run's result: one that could not be written all is no success.
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        tell("the log could not be written to standard output");
        return exitFailed;
    }
    return exitStatusOf(crawl_->tally);
}

int exitStatusOf(const RunTally& tally) {
    // As wget ranks them: the lower number wins where a run met more than one.
    if (tally.start == RunTally::Start::Unreachable)
        return exitUnreachable;
    if (tally.loginRefused)
        return exitLoginRefused;
    if (tally.start == RunTally::Start::ErrorReply)
        return exitErrorReply;
    return exitOk;
}

bool TerminalHost::pressGo(std::string& error) {
    try {
        if (resume_)
            crawl_->resumeLastRun();
        else
            crawl_->btnGoClick();
        return true;
    } catch (const std::exception& e) {
        error = reportedError(e.what());
    } catch (...) {
        error = reportedError("Unknown exception");
    }
    return false;
}

void TerminalHost::stop() {
    stopped_ = true;
    if (!crawl_)
        return;
    crawl_->stopWalk = true;
    stopping_ = true;
    crawl_->btnStopClick();
    stopping_ = false;
}

int TerminalHost::failuresSoFar() const {
    return crawl_ ? crawl_->tally.pagesFailed + crawl_->tally.picturesFailed : 0;
}

bool TerminalHost::shown(const std::string& line) {
    // The engine counts a failure just before it logs it: a line that comes with a rise of
    // the count is that failure's (Retry-After takes one back and counts it again if need be).
    const int failures = failuresSoFar();
    const bool failure = failures > failuresSeen_;
    failuresSeen_ = failures;
    if (verbosity_ == Verbosity::all)
        return true;
    // Outside a run the engine logs only the summary.
    if (failure || stopping_ || !crawl_ || !crawl_->running())
        return true;
    if (verbosity_ == Verbosity::quiet)
        return false;
    // -nv: a page that answered is shown by its address, not by the log's "Success".
    if (line == "Success" && crawl_->currentPictureFile.empty() && !crawl_->headerOnly)
        printLine("Fetched " + crawl_->currentUrl);
    return false;
}

// ---- tells ----

void TerminalHost::runBegins() {
    ++runsOpen_;
    runBegan_ = true;
}

void TerminalHost::runEnds() {
    if (runsOpen_ > 0)
        --runsOpen_;
    printHeldStatus();
    std::fflush(out_);
}

void TerminalHost::recordHistory(const std::string& typed) {
    // Newest first, no repeats, at most 8; the box then shows the entry just made.
    history_.erase(std::remove(history_.begin(), history_.end(), typed), history_.end());
    history_.insert(history_.begin(), typed);
    if (history_.size() > historySize)
        history_.resize(historySize);
    addressBox_ = history_.front();
}

void TerminalHost::showStatus(const std::string& text) {
    // The window's status line holds one text: only a change is something to see (the
    // receiving text of every packet of a body is one line, not thousands).
    if (text == statusLine_ || verbosity_ != Verbosity::all)
        return;
    printHeldStatus();
    statusLine_ = text;
    statusHeld_ = true;
    statusTimer_.start();
}

void TerminalHost::addToLog(const std::string& line) {
    if (statusHeld_ && line == statusLine_) {
        // The log carries this text; it is printed once, as the log line.
        statusHeld_ = false;
        statusTimer_.stop();
    } else {
        printHeldStatus();
    }
    if (shown(line))
        printLine(line);
}

// The bar and its label are not printed: a line per packet would bury the log.
void TerminalHost::showProgress(int, int) {
    printHeldStatus();
}

void TerminalHost::showProgressPosition(int) {
    printHeldStatus();
}

void TerminalHost::showProgressLabel(const std::string&) {
    printHeldStatus();
}

// The gallery entry: the log has said "Success" for it already; -nv names it.
void TerminalHost::pictureListed(const std::string& name) {
    printHeldStatus();
    if (verbosity_ == Verbosity::noVerbose && crawl_)
        printLine("Saved " + crawl_->currentUrl + " as " + name);
}

// ---- asks ----

bool TerminalHost::askYesNo(const std::string& question) {
    printHeldStatus();
    if (answerYes_)
        return true;
    questionRefused_ = true;
    tell(question + " No (give --yes to create it)");
    return false;
}

void TerminalHost::showError(const std::string& text) {
    printHeldStatus();
    // An error box says what failed itself: the count it raised is not the next line's.
    failuresSeen_ = failuresSoFar();
    tell(text);
}

LoginAnswer TerminalHost::askLogin(const LoginAsk& ask) {
    // The user answering sees the log up to this request, and who asks.
    printHeldStatus();
    std::fflush(out_);
    if (stopped_) {
        LoginAnswer cancelled;
        cancelled.outcome = LoginAnswer::Outcome::Refused;
        return cancelled;
    }
    if (ask.failed)
        tell(loginFailedLine(ask));
    const LoginAnswer answer = login_.ask(stopPendingFd_, askerLine(ask));
    // The window's dialog is modal: what came in while the user answered is handled before
    // the walk goes on, a Stop among it.
    QCoreApplication::processEvents();
    return answer;
}

void TerminalHost::restartFromAddressBox() {
    printHeldStatus();
    // The nested run's errors are its own: reported, and the interrupted walk goes on.
    std::string error;
    if (!pressGo(error))
        tell(error);
}

// ---- output ----

void TerminalHost::printLine(const std::string& line) {
    const std::string shown = printable(line);
    std::fwrite(shown.data(), 1, shown.size(), out_);
    std::fputc('\n', out_);
}

void TerminalHost::printHeldStatus() {
    if (!statusHeld_)
        return;
    statusHeld_ = false;
    statusTimer_.stop();
    printLine(statusMark + statusLine_);
}

void TerminalHost::tell(const std::string& text) {
    std::fflush(out_);
    const std::string shown = "gleanery-crawl: " + printable(text) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), err_);
    std::fflush(err_);
}
