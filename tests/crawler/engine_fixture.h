// The crawl engine on its own: SiteCrawl with a RecordingHost for its window, working
// directories of its own and a scripted site on 127.0.0.1. No window, no display.
#pragma once

#include "local_site.h"
#include "recording_host.h"
#include "site_crawl.h"
#include "temp_dir.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// One line per entry, for failures that show a whole log.
std::string join(const Lines& lines);

class EngineTest : public ::testing::Test {
protected:
    EngineTest();

    // Types the address and gives Go, as the window's button does; returns when the run has
    // ended (its error, if any, recorded as an ErrorReport).
    void runFrom(const std::string& address);
    // Go with whatever the address box holds.
    void pressGo() { host.runReportingErrors(); }

    Lines logLines() const { return host.texts(HostEvent::Kind::Log); }
    bool logHas(const std::string& line) const { return logIndex(line) >= 0; }
    // Position of the first log line equal to `line`, -1 when there is none.
    int logIndex(const std::string& line) const;
    std::string status() const { return host.status(); }
    // The pictures listed for the gallery, in order.
    Lines listed() const { return host.texts(HostEvent::Kind::PictureListed); }
    // The messages of the errors that left a run.
    Lines reports() const { return host.texts(HostEvent::Kind::ErrorReport); }
    // Names of the files in the incoming directory, sorted.
    Lines incomingFiles() const;
    void emptyIncoming() const;
    const std::string& incoming() const { return incoming_; }

    // Runs `action` once, right after the first event that `match` accepts, inside the
    // engine's call.
    void onFirst(std::function<bool(const HostEvent&)> match, std::function<void()> action);
    // The same, for the first event of `kind` with `text`.
    void onFirst(HostEvent::Kind kind, const std::string& text, std::function<void()> action);
    // Runs `action` from the event loop the client's request waits in, the way a click of the
    // user's arrives: after the call in progress has returned. With a delay, that long after.
    // Never after the test: what has not run by then is dropped.
    void later(std::function<void()> action, int delayMs = 0);

    TempDir dirs;
    RecordingHost host;
    SiteCrawl crawl{host};
    LocalSite site;

private:
    QObject timers_; // owns the pending later() actions
    std::string incoming_;
    std::string xfer_;
};
