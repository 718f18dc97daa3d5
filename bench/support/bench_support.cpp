/*
 * Implements timing statistics, memory readings from the kernel, child process runs and scratch
 * folders for benchmarks. For a memory figure, the parent starts the program again with its output
 * on a pipe; the child prints its growth, and the parent parses that number. Failures of a
 * measurement come back as -1, while a failed shell command ends the process.
 */
#include "bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace bench {

double median(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    // Four times 1, 2, 3, 4 give index 2, so 3.
    return times[times.size() / 2];
}

Spread spreadOf(const std::vector<double>& values) {
    if (values.empty())
        return {};
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

double best(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

std::vector<std::vector<double>> inTurns(int rounds,
                                         std::initializer_list<std::function<void()>> contenders) {
    std::vector<std::vector<double>> times(contenders.size());
    for (int i = 0; i < std::max(1, rounds); ++i) {
        size_t k = 0;
        for (const auto& contender : contenders) {
            times[k++].push_back(secondsOf(contender));
        }
    }
    return times;
}

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    // The colon makes the whole field name match, not just its beginning.
    const std::string key = std::string(field) + ":";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            // atol skips the blanks before the number and stops at the unit after it.
            return std::atol(line.c_str() + key.size());
        }
    }
    return -1;
}

int reportPeakGrowth(const std::function<unsigned long()>& work) {
    // Must be read before the work runs. The peak covers the whole life of the process, so the
    // difference is meaningful only if nothing larger ran earlier.
    const long before = statusKiB("VmRSS");
    const unsigned long sink = work();
    const long peak = statusKiB("VmHWM");
    std::printf("%ld %lu\n", peak - before, sink & 0);
    return 0;
}

long peakInChild(const char* self, const char* mode, const std::string& arg) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, mode, arg.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves the stdio buffers copied from the parent
        // unflushed, and 127 makes the parent return -1.
        _exit(127);
    }
    // While the parent held its own write end, read would never see the end of the pipe if the
    // child printed nothing.
    close(fds[1]);
    char buffer[64] = {};
    // One byte is held back so that the zeroed buffer stays terminated for atol.
    const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return got > 0 && ok ? std::atol(buffer) : -1;
}

void runOrDie(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void die(const char* what, const std::string& subject) {
    std::fprintf(stderr, "%s: %s\n", what, subject.c_str());
    std::exit(1);
}

ScratchDir::ScratchDir(const std::string& prefix)
    : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
    // Process ids are reused, so a folder of this name may remain from an earlier run.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, as a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path freshDir(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace bench
