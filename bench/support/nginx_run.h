// Debian's nginx, run by a benchmark with a configuration of its own in a scratch folder: one
// process (no daemon, no master process), as the current user, its pid, error log, output and
// temporary files in the folder. The benchmark gives what its http block holds beyond the
// settings every run shares (temporary paths, sendfile, tcp_nodelay, many requests on a kept
// connection, application/octet-stream by default): its access log, its types, its servers.
// nginx is stopped with the object, at exit, and on SIGINT or SIGTERM; it also goes when the
// benchmark dies (PR_SET_PDEATHSIG). One at a time.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class NginxRun {
public:
    // Writes folder/nginx.conf, starts nginx and returns once every one of `readyPorts` on
    // 127.0.0.1 accepts connections; stops the benchmark (bench::die) with nginx's own words if
    // nginx is missing, exits or is not ready within 10 s.
    NginxRun(const std::filesystem::path& folder, const std::string& httpSettings,
             const std::vector<int>& readyPorts);
    ~NginxRun();
    NginxRun(const NginxRun&) = delete;
    NginxRun& operator=(const NginxRun&) = delete;

    // SIGTERM, then SIGKILL if nginx is still there after 3 s. Once; later calls do nothing.
    void stop();

private:
    pid_t pid_ = -1;
};

// Set once SIGINT or SIGTERM has arrived (nginx is stopped at once); the benchmark winds down.
bool nginxInterrupted();
