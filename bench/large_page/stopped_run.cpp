#include "stopped_run.h"

#include "bench_support.h"
#include "process_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The output read so far, looked through for whole lines as it grows; only the unfinished last
// line is kept between reads, so a log of millions of lines costs no memory here.
class LineWatch {
public:
    LineWatch(const std::string& path, const std::vector<std::string>& lines)
        : fd_(::open(path.c_str(), O_RDONLY)), lines_(lines) {
        if (fd_ < 0)
            die("cannot read the output", path);
    }
    ~LineWatch() { ::close(fd_); }
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    // Reads what has come since the last call; true once one of the lines has come.
    bool seen() {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    if (partial_.size() < 256)
                        partial_ += buffer[i];
                    continue;
                }
                if (std::find(lines_.begin(), lines_.end(), partial_) != lines_.end())
                    return true;
                partial_.clear();
            }
        }
    }

private:
    int fd_;
    std::vector<std::string> lines_;
    std::string partial_;
};
} // namespace

StoppedRun runAndStop(const std::vector<std::string>& args, const std::string& output,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::vector<std::string>& lines, double delaySeconds,
                      int limitSeconds) {
    StoppedRun run;
    // Made here, so that it can be watched from the first byte on.
    const int made = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (made < 0)
        die("cannot write the output", output);
    ::close(made);
    LineWatch watch(output, lines);

    const auto started = Clock::now();
    const pid_t pid = startProcess(args, output, environment, true);

    int status = 0;
    auto ended = [&] {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got < 0 && errno != EINTR)
            die("waitpid failed", args[0]);
        return got == pid;
    };
    bool over = false;
    // The line, then the delay: the run is left alone meanwhile, but for a look every
    // millisecond whether it has ended.
    while (!(over = ended())) {
        if (watch.seen()) {
            run.lineSeen = true;
            run.toLine = since(started);
            break;
        }
        if (since(started) > limitSeconds)
            break;
        ::usleep(1000);
    }
    if (!over && run.lineSeen) {
        const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(delaySeconds));
        while (Clock::now() < due && !(over = ended()))
            ::usleep(1000);
        run.endedBeforeSignal = over;
    }
    if (!over) {
        const auto signalled = Clock::now();
        ::kill(pid, run.lineSeen ? SIGINT : SIGKILL);
        // A short look each time: the end is what is timed.
        while (!ended()) {
            if (!run.killed && since(signalled) > limitSeconds) {
                ::kill(pid, SIGKILL);
                run.killed = true;
            }
            ::usleep(200);
        }
        run.signalToExit = since(signalled);
    }
    run.wall = since(started);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace bench
