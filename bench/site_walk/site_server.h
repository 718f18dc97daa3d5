// Debian's nginx (bench/support's NginxRun) serving the generated site on a 127.0.0.1 port, and
// another site (the one the pages link off to) on 127.0.0.2, another host to wget too (it takes
// 127.0.0.1 on another port for the same host): kept connections, the site's own page for every
// 404 (as documentation sites have), and an access log written at each request, from which every
// walk's requests are read back.
#pragma once

#include "nginx_run.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class SiteServer {
public:
    // Ports free a moment ago (freeLoopbackPort); the offsite one on 127.0.0.2. Without an
    // offsite root nothing listens there: the other site is down.
    SiteServer(const std::filesystem::path& folder, const std::filesystem::path& siteRoot,
               const std::string& errorPage, int port, int offsitePort,
               const std::filesystem::path& offsiteRoot);

    int port() const { return port_; }
    std::string address(const std::string& path) const;

    struct Request {
        bool offsite = false; // to the other site
        std::string method;
        std::string target; // as the client sent it, query included
        int status = 0;
    };
    // The requests logged since the last call (all of them at the first call).
    std::vector<Request> takeRequests();

    void stop() { nginx_.stop(); }

private:
    int port_ = 0;
    int offsitePort_ = 0;
    std::filesystem::path log_;
    std::uintmax_t logRead_ = 0;
    NginxRun nginx_; // last: started once the rest is set
};
