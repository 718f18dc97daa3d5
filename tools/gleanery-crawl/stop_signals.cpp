#include "stop_signals.h"

#include "terminal_login.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
int wakeFd = -1;
volatile std::sig_atomic_t signalsSeen = 0;

// Only async-signal-safe calls: write, tcsetattr (inside restoreTerminalEcho), _exit.
void onSignal(int signo) {
    const int savedErrno = errno;
    if (signalsSeen > 0) {
        restoreTerminalEcho();
        ::_exit(128 + signo);
    }
    signalsSeen = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &byte, 1);
    errno = savedErrno;
}

// A signal ignored when the program started (a job started in the background by a script)
// stays ignored: whoever started it asked for that.
bool ignoredAtStart(int signo) {
    struct sigaction current {};
    return ::sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void setHandler(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // One handler at a time, whichever of the two signals comes.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}
} // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the pipe that Ctrl+C wakes");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    wakeFd = writeFd_;
    signalsSeen = 0;
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { handlePending(); });
    for (const int signo : {SIGINT, SIGTERM}) {
        if (ignoredAtStart(signo))
            continue;
        setHandler(signo, onSignal);
        handled_.push_back(signo);
    }
}

StopSignals::~StopSignals() {
    for (const int signo : handled_)
        setHandler(signo, SIG_DFL);
    notifier_.reset();
    wakeFd = -1;
    ::close(readFd_);
    ::close(writeFd_);
}

void StopSignals::handlePending() {
    char bytes[16];
    while (::read(readFd_, bytes, sizeof bytes) > 0) {
    }
    // One stop is all the pipe can ask for; the host refuses a later login by itself.
    notifier_->setEnabled(false);
    if (stopped_)
        return;
    stopped_ = true;
    // Called from the event loop: nothing may escape into Qt.
    try {
        onStop_();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gleanery-crawl: %s\n", e.what());
    } catch (...) {
    }
}
