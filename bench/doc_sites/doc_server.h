// Debian's nginx (bench/support's NginxRun) serving installed documentation folders as they are,
// read-only, each on a 127.0.0.1 port of its own, with Debian's MIME types (a PDF is
// application/pdf, a .gz application/octet-stream) and an access log written at each request:
// port, status, body bytes sent and the request line, from which each client's requests, 404s
// and bytes are read back.
#pragma once

#include "nginx_run.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class DocServer {
public:
    struct Site {
        std::filesystem::path root;
        int port = 0; // free a moment ago (freeLoopbackPort)
    };
    DocServer(const std::filesystem::path& folder, const std::vector<Site>& sites);

    struct Request {
        int port = 0;
        int status = 0;
        long long bytes = 0; // $body_bytes_sent: what went out of the body, whole or cut short
        std::string method;
        std::string target; // as the client sent it, query included
    };
    // The requests logged since the last call (all of them at the first call).
    std::vector<Request> takeRequests();

    void stop() { nginx_.stop(); }

private:
    std::filesystem::path log_;
    std::uintmax_t logRead_ = 0;
    NginxRun nginx_; // last: started once the rest is set
};
