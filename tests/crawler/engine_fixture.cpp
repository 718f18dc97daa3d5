/*
 * Joins a recording host, the crawl engine and two working directories for each test. A run is
 * synchronous: runFrom returns only once it has ended, so anything that must happen during it is
 * set up first, through onFirst or later. The outcome is read afterwards from the host's events
 * and the incoming directory.
 */
#include "engine_fixture.h"

#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>

std::string join(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// Both paths are built from dirs, which is declared before them and so already exists here.
EngineTest::EngineTest() : incoming_(dirs.file("incoming")), xfer_(dirs.file("xfer")) {
    std::filesystem::create_directories(incoming_);
    std::filesystem::create_directories(xfer_);
    host.attach(crawl);
    host.incomingDir = incoming_;
    host.xferDir = xfer_;
}

void EngineTest::runFrom(const std::string& address) {
    host.urlSelector = address;
    pressGo();
}

int EngineTest::logIndex(const std::string& line) const {
    const Lines lines = logLines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

Lines EngineTest::incomingFiles() const {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(incoming_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void EngineTest::emptyIncoming() const {
    for (const auto& e : std::filesystem::directory_iterator(incoming_))
        std::filesystem::remove(e.path());
}

void EngineTest::onFirst(std::function<bool(const HostEvent&)> match,
                         std::function<void()> action) {
    // Held by pointer, since std::function may copy the lambda and the copies must share one flag.
    auto done = std::make_shared<bool>(false);
    host.watch([done, match = std::move(match), action = std::move(action)](const HostEvent& e) {
        if (*done || !match(e))
            return;
        *done = true;
        // The flag is set by now: events the action causes reach this watcher again before it
        // returns.
        action();
    });
}

void EngineTest::onFirst(HostEvent::Kind kind, const std::string& text,
                         std::function<void()> action) {
    onFirst([kind, text](const HostEvent& e) { return e.kind == kind && e.text == text; },
            std::move(action));
}

void EngineTest::later(std::function<void()> action, int delayMs) {
    QTimer::singleShot(delayMs, &timers_, std::move(action));
}
