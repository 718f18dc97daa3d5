// A program run as a whole process, as a user runs it (its output into a file, nothing on its
// standard input), and stopped as a user stops it: SIGINT a set time after one of some lines
// first appears in its output. What is measured is how long it takes to end after the signal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct StoppedRun {
    bool lineSeen = false;          // one of the lines came before the program ended
    bool endedBeforeSignal = false; // it ended by itself, before the signal was due
    bool killed = false;            // it did not end within the limit after the signal
    double toLine = 0;              // seconds from the start to the line
    double signalToExit = 0;        // seconds from SIGINT to the end of the process
    double wall = 0;                // seconds, the whole run
    int status = 0;                 // exit status, or 128 + signal
};

// Runs `args` with its standard output and error into `output`; once a whole line of the output
// equals one of `lines`, waits `delaySeconds` and sends SIGINT. A program that shows none of
// the lines within `limitSeconds`, or is still there `limitSeconds` after the signal, gets
// SIGKILL.
StoppedRun runAndStop(const std::vector<std::string>& args, const std::string& output,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::vector<std::string>& lines, double delaySeconds,
                      int limitSeconds = 120);

} // namespace bench
