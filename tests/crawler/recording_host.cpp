/*
 * Keeps one ordered list of what the crawl engine tells and asks its host, and answers the asks
 * from queues the test fills. The engine's calls pass through record(), which stores the event and
 * then hands it to the watchers before the engine gets control back. runReportingErrors() starts a
 * run and turns an exception that leaves it into one more event. A login restart enters it again
 * from inside a run, so both runs share the same events, watchers and scripted answers.
 */
#include "recording_host.h"

#include "run_summary.h"
#include "site_crawl.h"

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <utility>

std::string describe(const HostEvent& e) {
    using Kind = HostEvent::Kind;
    switch (e.kind) {
    case Kind::RunBegins:
        return "run begins";
    case Kind::RunEnds:
        return "run ends";
    case Kind::History:
        return "history " + e.text;
    case Kind::Status:
        return "status " + e.text;
    case Kind::Log:
        return "log " + e.text;
    case Kind::Progress:
        return "progress " + std::to_string(e.maximum) + " " + std::to_string(e.position);
    case Kind::ProgressPosition:
        return "position " + std::to_string(e.position);
    case Kind::ProgressLabel:
        return "label " + e.text;
    case Kind::PictureListed:
        return "listed " + e.text;
    case Kind::AskYesNo:
        return "yes/no " + e.text;
    case Kind::ShowError:
        return "error " + e.text;
    case Kind::AskLogin:
        return "login?";
    case Kind::Restart:
        return "restart";
    case Kind::ErrorReport:
        return "report " + e.text;
    }
    // Reached only by a kind outside the enumerators; with no default label, a compiler can warn
    // when a new one lacks its case.
    return "?";
}

// GoogleTest finds this overload by argument lookup and uses it to print events in failed
// comparisons.
void PrintTo(const HostEvent& event, std::ostream* os) {
    *os << describe(event);
}

LoginAnswer RecordingHost::given(const std::string& userId, const std::string& password) {
    return {LoginAnswer::Outcome::Given, userId, password};
}

LoginAnswer RecordingHost::refused() {
    return {LoginAnswer::Outcome::Refused, {}, {}};
}

LoginAnswer RecordingHost::dismissed() {
    return {LoginAnswer::Outcome::Dismissed, {}, {}};
}

void RecordingHost::runReportingErrors() {
    if (!crawl_) {
        ADD_FAILURE() << "RecordingHost: no engine attached";
        return;
    }
    // As the window's handler guard: what escapes the run is reported, never passed on.
    try {
        crawl_->btnGoClick();
    } catch (const std::exception& e) {
        record({Kind::ErrorReport, e.what()});
    } catch (...) {
        record({Kind::ErrorReport, "Unknown exception"});
    }
}

void RecordingHost::watch(std::function<void(const HostEvent&)> watcher) {
    // Held by shared_ptr so that the list copied in record() shares the same function objects:
    // state a watcher keeps lasts from event to event, and one that calls clearWatchers() is not
    // destroyed while it runs.
    watchers_.push_back(
        std::make_shared<std::function<void(const HostEvent&)>>(std::move(watcher)));
}

std::vector<std::string> RecordingHost::texts(Kind kind) const {
    std::vector<std::string> out;
    for (const HostEvent& e : events_)
        if (e.kind == kind)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingHost::trace(std::initializer_list<Kind> kinds) const {
    std::vector<std::string> out;
    for (const HostEvent& e : events_) {
        // An empty list starts as true, which the |= below can't undo, so every event passes;
        // otherwise one matching kind is needed.
        bool wanted = kinds.size() == 0;
        for (Kind k : kinds)
            wanted |= e.kind == k;
        if (wanted)
            out.push_back(describe(e));
    }
    return out;
}

std::string RecordingHost::status() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        if (it->kind == Kind::Status)
            return it->text;
    return {};
}

void RecordingHost::record(HostEvent event) {
    // Stores a copy and passes the local event on: a watcher that causes further events may make
    // events_ reallocate, which would leave a reference into it dangling.
    events_.push_back(event);
    // A copy of the list: a watcher may add watchers (they see the events after this one).
    const auto watchers = watchers_;
    for (const auto& w : watchers)
        (*w)(event);
}

void RecordingHost::runBegins() {
    record({Kind::RunBegins, {}});
}

void RecordingHost::runEnds() {
    record({Kind::RunEnds, {}});
}

void RecordingHost::recordHistory(const std::string& typed) {
    record({Kind::History, typed});
}

void RecordingHost::showStatus(const std::string& text) {
    record({Kind::Status, text});
}

void RecordingHost::addToLog(const std::string& line) {
    // Watchers and texts() get the line as withRunTimeHidden() returns it, so expected log lines
    // must be written in that form.
    record({Kind::Log, withRunTimeHidden(line)});
}

void RecordingHost::showProgress(int maximum, int position) {
    // The maximum comes before the position, as in HostEvent's fields.
    record({Kind::Progress, {}, maximum, position});
}

void RecordingHost::showProgressPosition(int position) {
    record({Kind::ProgressPosition, {}, 0, position});
}

void RecordingHost::showProgressLabel(const std::string& text) {
    record({Kind::ProgressLabel, text});
}

void RecordingHost::pictureListed(const std::string& name) {
    record({Kind::PictureListed, name});
}

bool RecordingHost::askYesNo(const std::string& question) {
    // Recorded before the queue is checked, so a watcher can still script the answer on seeing the
    // question.
    record({Kind::AskYesNo, question});
    if (yesNoAnswers.empty()) {
        ADD_FAILURE() << "unscripted question: " << question;
        return false;
    }
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

void RecordingHost::showError(const std::string& text) {
    record({Kind::ShowError, text});
}

LoginAnswer RecordingHost::askLogin(const LoginAsk& ask) {
    record({Kind::AskLogin, ask.asker});
    // Added after the watchers have run: during the AskLogin event, loginAsks does not yet hold
    // this ask.
    loginAsks.push_back(ask);
    if (loginAnswers.empty()) {
        ADD_FAILURE() << "unscripted login request";
        return refused();
    }
    LoginAnswer answer = std::move(loginAnswers.front());
    loginAnswers.pop_front();
    return answer;
}

void RecordingHost::restartFromAddressBox() {
    // Comes before the nested run, so a watcher can change urlSelector in time for it.
    record({Kind::Restart, {}});
    // As the window: the nested run's errors are its own, reported, and the interrupted walk
    // goes on.
    runReportingErrors();
}
