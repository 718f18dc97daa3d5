// Helpers the benchmarks share: wall time of a callable over rounds, the resident memory the
// kernel reports, the peak memory of one piece of work in a fresh process, the shell tools run
// as peers, and a scratch folder of their own.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Wall time of one call, in seconds.
template <class F> double secondsOf(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of one call each round, in seconds; at least one round.
template <class F> std::vector<double> timesOf(int rounds, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < std::max(1, rounds); ++i) {
        times.push_back(secondsOf(work));
    }
    return times;
}

// The middle one of the times (the upper middle of an even count); 0 for none.
double median(std::vector<double> times);
// The shortest of the times; 0 for none.
double best(const std::vector<double>& times);

// The median and the range of some figures; all 0 for none.
struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(const std::vector<double>& values);
// The spread of one figure of each run.
template <class Run, class Field> Spread spreadOf(const std::vector<Run>& runs, Field&& field) {
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(field(run));
    return spreadOf(values);
}

template <class F> double medianSeconds(int rounds, F&& work) {
    return median(timesOf(rounds, work));
}
template <class F> double medianMs(int rounds, F&& work) {
    return medianSeconds(rounds, work) * 1e3;
}

// Each contender once a round, in turn, so that a change in the machine's load falls on all of
// them alike. The times of each contender, in seconds, in the order given.
std::vector<std::vector<double>> inTurns(int rounds,
                                         std::initializer_list<std::function<void()>> contenders);

// A field of /proc/self/status in KiB ("VmRSS" now, "VmHWM" the peak so far); -1 if absent.
long statusKiB(const char* field);

// The child's side of peakInChild: runs `work` once and prints how far the peak resident size
// rose over what was resident before it. The result of `work` keeps it from being optimised
// away. Returns the child's exit status.
int reportPeakGrowth(const std::function<unsigned long()>& work);
// Runs `self mode arg` (the benchmark itself, which answers `mode` with reportPeakGrowth) and
// returns the KiB it reports; a fresh process, so nothing earlier in the run counts. -1 if the
// child could not be run or reported nothing.
long peakInChild(const char* self, const char* mode, const std::string& arg);

// Runs a shell command (a peer tool) and stops the benchmark if it fails: a peer that did not do
// its work must not be timed as if it had.
void runOrDie(const std::string& command);

[[noreturn]] void die(const char* what, const std::string& subject);

// The folder, emptied (or made): where one run of a tool saves its files.
std::filesystem::path freshDir(const std::filesystem::path& dir);

// A folder of this run's own under the temporary directory, named `prefix` and the process id,
// removed with everything in it when the benchmark ends.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A file name inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace bench
