// Debian's nginx (bench/support's NginxRun), access log off, serving one site on two free
// 127.0.0.1 ports: one keeps connections alive, the other closes every connection after its reply
// (keepalive_timeout 0).
#pragma once

#include "nginx_run.h"

#include <string>

class NginxProcess {
public:
    NginxProcess(const std::string& folder, const std::string& siteRoot);

    int keepAlivePort() const { return keepAlivePort_; }
    int closingPort() const { return closingPort_; }

    // What nginx has counted since it started (its stub_status), less the status requests.
    struct Counts {
        long accepted = 0; // connections
        long requests = 0;
    };
    Counts counts() const;

    void stop() { nginx_.stop(); }

private:
    int keepAlivePort_ = 0;
    int closingPort_ = 0;
    mutable long statusRequests_ = 0;
    NginxRun nginx_; // last: started once the ports are chosen
};
