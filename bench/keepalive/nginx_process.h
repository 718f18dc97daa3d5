// Debian's nginx binary, run by the benchmark with a configuration of its own in a scratch
// folder: one process (no daemon, no master process), as the current user, access log off, its
// pid, error log and temporary files in the folder. It serves one site on two free 127.0.0.1
// ports: one keeps connections alive, the other closes every connection after its reply
// (keepalive_timeout 0). It is stopped with the object, at exit, and on SIGINT or SIGTERM.
#pragma once

#include <string>
#include <sys/types.h>

class NginxProcess {
public:
    NginxProcess(const std::string& folder, const std::string& siteRoot);
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    int keepAlivePort() const { return keepAlivePort_; }
    int closingPort() const { return closingPort_; }

    // What nginx has counted since it started (its stub_status), less the status requests.
    struct Counts {
        long accepted = 0; // connections
        long requests = 0;
    };
    Counts counts() const;

    void stop();

private:
    pid_t pid_ = -1;
    int keepAlivePort_ = 0;
    int closingPort_ = 0;
    mutable long statusRequests_ = 0;
};

// Set once SIGINT or SIGTERM has arrived (nginx is stopped at once); the benchmark winds down.
bool interrupted();
