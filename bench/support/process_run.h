// A program run as a whole process, as a user runs it: its output into a file, nothing on its
// standard input, and what it cost: wall time, CPU time (user and system, from wait4), peak
// resident size and exit status. Past a time limit it gets SIGINT (Gleanery takes it as Stop),
// and SIGKILL 5 s later.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ProcessRun {
    double wall = 0;      // seconds
    double cpu = 0;       // seconds, user and system
    long rssKiB = 0;      // peak resident size
    int status = 0;       // exit status, or 128 + signal
    bool stopped = false; // ran past the limit and was stopped
};

// Starts `args` as a child: its output into `output` (emptied first, or appended to), nothing on
// its standard input, SIGINT and SIGTERM as from a terminal, `environment` added. The child's
// pid; the benchmark stops if it cannot fork.
pid_t startProcess(const std::vector<std::string>& args, const std::string& output,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   bool append = false);

ProcessRun runProcess(const std::vector<std::string>& args, const std::string& output,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      int limitSeconds = 300);

} // namespace bench
