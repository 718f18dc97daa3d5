// StopSignals: Ctrl+C (SIGINT) and SIGTERM as the Stop button. The handler only writes a byte
// to a pipe; a socket notifier on the other end calls `onStop` from the event loop, which the
// HTTP client runs while a request is in progress, exactly where a click on Stop is handled.
// A second signal ends the program at once (status 128 + the signal), the terminal's echo put
// back first. A signal that was ignored when the program started stays ignored.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <vector>

class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals(); // the default handlers are back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop has been asked for and not yet handled.
    int pendingFd() const { return readFd_; }

private:
    void handlePending();

    std::function<void()> onStop_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stopped_ = false;
    std::vector<int> handled_; // the signals whose handler is ours
};
