// One request of the walk, and the waits of a polite crawl around it: a pause after each
// request, and once for a busy server's Retry-After.
#include "site_crawl.h"

#include "reset_on_exit.h"
#include "retry_after.h"
#include "url_helpers.h"
#include "whole_number.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <utility>

RequestOutcome SiteCrawl::ask(TCmdType kind, const std::string& url, bool picture, bool retry) {
    lanes_.beforeRequest(url, kind);
    requestedSinceFlush_ = true;
    const auto once = [&] {
        pictureArrived = false;
        const RequestEnd ended{*this};
        if (kind == TCmdType::CmdHEAD)
            NMHTTP1.Head(url);
        else
            NMHTTP1.Get(url);
    };
    once();
    if (retry && waitToRetry(url, picture))
        once();
    RequestOutcome outcome;
    outcome.hostInvalid = std::exchange(hostInvalid, false);
    outcome.redirected = std::exchange(redirected, false);
    outcome.target = redirectedTo;
    outcome.redirectToWalked = std::exchange(redirectToWalked, false);
    outcome.arrived = std::exchange(pictureArrived, false);
    return outcome;
}

bool SiteCrawl::paceRequest() {
    const std::string text = host_.waitBetweenRequestsText();
    if (text.empty() || !lastRequestEnd_)
        return true;
    // Not a whole number: the conversion error ends the run, as the depth's does.
    const int wanted = strToInt(text);
    const auto ready = *lastRequestEnd_ + std::chrono::milliseconds(wanted);
    const auto now = std::chrono::steady_clock::now();
    if (wanted <= 0 || ready <= now)
        return true;
    return waitLive(std::chrono::ceil<std::chrono::milliseconds>(ready - now).count());
}

void SiteCrawl::requestEnded() {
    lastRequestEnd_ = std::chrono::steady_clock::now();
}

bool SiteCrawl::waitToRetry(const std::string& address, bool picture) {
    const int status = NMHTTP1.replyCode();
    if (stopWalk || (status != 429 && status != 503))
        return false;
    const std::optional<int> seconds =
        retryAfterSeconds(NMHTTP1.retryAfter(), QDateTime::currentDateTimeUtc());
    if (!seconds)
        return false;
    host_.addToLog("Server busy (" + std::to_string(status) + ") -- asking once more in " +
                   std::to_string(*seconds) + " s: " + address);
    // The other lanes to that server wait as long.
    lanes_.pause(siteOf(address), std::chrono::seconds(*seconds));
    // Stopped during the wait, the busy reply stands as the request's failure.
    if (!waitLive(static_cast<long long>(*seconds) * 1000))
        return false;
    --(picture ? tally.picturesFailed : tally.pagesFailed);
    return true;
}

bool SiteCrawl::waitLive(long long ms) {
    if (ms > 0) {
        // A nested loop, as a request's own: Stop, the options and the gallery stay usable.
        QEventLoop wait;
        QTimer timer;
        timer.setSingleShot(true);
        // A coarse timer may fire a little early, and the wait is a promise to the server.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
        timer.start(static_cast<int>(ms));
        const ResetOnExit<QEventLoop*> clear(pacingWait_, nullptr);
        pacingWait_ = &wait;
        wait.exec();
    }
    return !stopWalk;
}
