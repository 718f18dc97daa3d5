// The HTTP client's events turned into the status line, the progress bar and the log, and the
// login hand-off.
#include "site_crawl.h"

#include "interrupted_request.h"
#include "reset_on_exit.h"
#include "url_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {
// The request in progress is for the run's start page (a redirect's hops included), the one
// whose outcome decides how the run ended.
bool onStartPage(const SiteCrawl& crawl) {
    return crawl.currentPictureFile.empty() && !crawl.headerOnly &&
           crawl.currentUrl == withoutFragment(crawl.startUrl);
}
} // namespace

void SiteCrawl::NMHTTP1HostResolved() {
    host_.showStatus("Host " + siteOf(currentPageDir) + " resolved, contacting...");
}

void SiteCrawl::NMHTTP1Connect() {
    host_.showStatus("Contacted " + siteOf(currentPageDir) + ", waiting for response...");
}

void SiteCrawl::NMHTTP1InvalidHost(bool& handled) {
    (void)handled; // left false: the request fails
    host_.showStatus("Host Invalid");
    host_.addToLog("Host Invalid");
    hostInvalid = true;
    if (onStartPage(*this))
        tally.start = RunTally::Start::Unreachable;
}

void SiteCrawl::NMHTTP1ConnectionFailed() {
    const char* text = NMHTTP1.timedOut() ? "Connection Timed out." : "Connection Failed.";
    host_.showStatus(text);
    host_.addToLog(text);
    // A page that cannot be reached ends the walk; a picture only fails.
    if (currentPictureFile.empty())
        stopWalk = true;
    if (onStartPage(*this))
        tally.start = RunTally::Start::Unreachable;
}

void SiteCrawl::NMHTTP1PacketRecvd() {
    if (currentPictureFile.empty())
        host_.showStatus("Receiving " + currentUrl + "...");
    else
        host_.showStatus("Receiving " + currentPictureFile);

    const std::int64_t total = NMHTTP1.announcedLength();
    const std::int64_t received = NMHTTP1.bytesReceived();
    // The bar counts in int; a body past its range is shown in coarser steps.
    int shift = 0;
    while ((total >> shift) > INT_MAX || (received >> shift) > INT_MAX)
        ++shift;
    const bool complete = received == total;
    // A body that is complete leaves the bar at 0. The bar repaints itself at once on every
    // new value, so it is given only the value it ends with.
    host_.showProgress(static_cast<int>(total >> shift),
                       complete ? 0 : static_cast<int>(received >> shift));
    if (complete) {
        resetProgress();
        return;
    }
    int percent = 0;
    if (total != 0)
        percent =
            static_cast<int>(static_cast<float>(received) * 100.0f / static_cast<float>(total));
    host_.showProgressLabel(std::to_string(percent) + "% of " + std::to_string(total));
}

void SiteCrawl::NMHTTP1Redirect(bool& handled) {
    handled = false; // the client follows the new location itself, unless said below
    host_.addToLog("URL redirect was requested to " + NMHTTP1.requestAddress());
    redirected = true;
    // Kept here, not read back from the client after the request: a login restart inside a
    // later hop makes requests of its own on the same client.
    redirectedTo = NMHTTP1.requestAddress();
    // A page that redirects to a page this run has walked ("dir" to "dir/"): the client does
    // not fetch it again; the walk decides whether it is to be walked again.
    if (currentPictureFile.empty() && !headerOnly && !walkingRedirectTarget_ &&
        visitedPages.Contains(withoutFragment(redirectedTo))) {
        handled = true;
        redirectToWalked = true;
    }
}

void SiteCrawl::NMHTTP1Success(TCmdType) {
    if (headerOnly)
        return;
    if (onStartPage(*this))
        tally.start = RunTally::Start::Reached;
    host_.showStatus("Success");
    host_.addToLog("Success");
    resetProgress();
    // The download keeps the file, and lists it, once it has seen what the reply holds.
    if (!currentPictureFile.empty())
        pictureArrived = true;
}

void SiteCrawl::NMHTTP1Failure(TCmdType) {
    if (!headerOnly)
        ++(currentPictureFile.empty() ? tally.pagesFailed : tally.picturesFailed);
    if (onStartPage(*this))
        tally.startAnswered(NMHTTP1.replyCode());
    const int n = NMHTTP1.GetLastErrorNo();
    std::string text;
    if (n == 10035) {
        text = "File not found:  " + currentUrl;
    } else if (n == 10057) {
        text = "Object not found:  " + currentUrl;
    } else {
        text = "Failure:  " + std::to_string(n) + " ";
        resetProgress();
    }
    host_.showStatus(text);
    host_.addToLog(text);
}

void SiteCrawl::NMHTTP1Status(const std::string& status) {
    host_.showStatus(status + " " + std::to_string(NMHTTP1.replyCode()));
}

void SiteCrawl::NMHTTP1Disconnect() {
    if (!stopWalk)
        host_.showStatus("Done.");
}

void SiteCrawl::NMHTTP1AuthenticationNeeded() {
    host_.showStatus("Need to provide Login and Password...");
    // The host of the hop that asked, a redirect's target included.
    const std::string site = siteOf(NMHTTP1.requestAddress());
    const std::string asker = site.substr(std::min(schemeEnd(site), site.size()));
    // A host the user refused in this run is not asked again: a page of many pictures that
    // each ask would otherwise open a dialog for every one, with no moment to press Stop.
    if (loginRefusedHosts_.Contains(asker)) {
        tally.loginRefused = true;
        host_.addToLog("Login for " + asker + " refused in this run -- not asked again.");
        return;
    }
    LoginAsk ask;
    ask.asker = asker;
    ask.realm = NMHTTP1.realm();
    // The host answered 401 to the login the user gave it: a try that failed, not a first ask.
    ask.failed = !loginGivenTo_.empty() && loginGivenTo_ == asker &&
                 NMHTTP1.HeaderInfo.UserId == loginGivenUser_;
    if (ask.failed)
        ask.userId = loginGivenUser_;
    LoginAnswer answer;
    {
        ++asking_;
        const ResetOnExit<int> asked(asking_, asking_ - 1);
        answer = host_.askLogin(ask);
    }
    if (answer.outcome == LoginAnswer::Outcome::Refused) {
        loginRefusedHosts_.Add(asker);
        tally.loginRefused = true;
        // A login the host refused goes no further: later requests there go without one.
        NMHTTP1.refuseLogin();
        loginGivenTo_.clear();
    }
    switch (answer.outcome) {
    case LoginAnswer::Outcome::Given:
        // The login goes to the host that asked, whatever it had been given before.
        NMHTTP1.HeaderInfo.UserId = answer.userId;
        NMHTTP1.HeaderInfo.Password = answer.password;
        NMHTTP1.confirmLogin();
        loginGiven = true;
        loginGivenTo_ = asker;
        loginGivenUser_ = answer.userId;
        break;
    case LoginAnswer::Outcome::Refused:
        loginGiven = false;
        break;
    case LoginAnswer::Outcome::Dismissed:
        break; // an earlier OK still stands
    }
    if (!loginGiven)
        return;
    // The run starts again from the address box, nested in this request; the request gets
    // back what it had when the nested run is over, however that ends.
    // The 401 that asked is no failure: the login reached the page, and the restart's own
    // request for it counts as it ends (a refused login fails there).
    if (!headerOnly)
        --(currentPictureFile.empty() ? tally.pagesFailed : tally.picturesFailed);
    InterruptedRequest interrupted(*this);
    host_.restartFromAddressBox();
}

void SiteCrawl::resetProgress() {
    host_.showProgressPosition(0);
    host_.showProgressLabel(std::string());
}
