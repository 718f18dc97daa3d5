// The wait between requests: a polite crawl leaves the server a pause after each request.
#include "site_crawl.h"

#include "whole_number.h"

#include <QEventLoop>
#include <QTimer>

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
    // A nested loop, as a request's own: Stop, the options and the gallery stay usable.
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire a little early, and the wait is a promise to the server.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    timer.start(static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(ready - now).count()));
    struct Clear {
        QEventLoop*& slot;
        ~Clear() { slot = nullptr; }
    } clear{pacingWait_};
    pacingWait_ = &wait;
    wait.exec();
    return !stopWalk;
}

void SiteCrawl::requestEnded() {
    lastRequestEnd_ = std::chrono::steady_clock::now();
}
