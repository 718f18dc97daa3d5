#include "nginx_process.h"

#include "bench_support.h"
#include "loopback.h"

#include <sstream>

namespace {
int freePortOtherThan(int port) {
    int other = 0;
    do {
        other = freeLoopbackPort();
    } while (other == port);
    return other;
}

std::string httpSettings(const std::string& root, int keepPort, int closePort) {
    std::ostringstream c;
    // No ETag: nginx makes it of the modification time and size, which generated pages written in
    // the same second share, and wget2 skips a page whose ETag it has seen.
    c << "    access_log off;\n"
         "    etag off;\n"
         "    types { text/html html; image/jpeg jpg; image/gif gif; }\n";
    for (const int port : {keepPort, closePort}) {
        c << "    server {\n"
          << "        listen 127.0.0.1:" << port << ";\n"
          << "        keepalive_timeout " << (port == keepPort ? "65" : "0") << ";\n"
          << "        root " << root << ";\n"
          << "        location = /nginx_status { stub_status; }\n"
          << "    }\n";
    }
    return c.str();
}
} // namespace

NginxProcess::NginxProcess(const std::string& folder, const std::string& siteRoot)
    : keepAlivePort_(freeLoopbackPort()), closingPort_(freePortOtherThan(keepAlivePort_)),
      nginx_(folder, httpSettings(siteRoot, keepAlivePort_, closingPort_),
             {keepAlivePort_, closingPort_}) {}

NginxProcess::Counts NginxProcess::counts() const {
    // Active connections: 1
    // server accepts handled requests
    //  16 16 31
    // Reading: 0 Writing: 1 Waiting: 0
    const std::string reply =
        fetchOnce(keepAlivePort_, "GET /nginx_status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    // nginx counts every status request too, this one included.
    ++statusRequests_;
    const std::size_t at = reply.find("server accepts handled requests");
    if (at == std::string::npos) {
        // Stopped by Ctrl-C meanwhile: the benchmark is winding down and prints nothing more.
        if (nginxInterrupted())
            return Counts{};
        bench::die("nginx gave no status", reply);
    }
    std::istringstream numbers(reply.substr(at + 31));
    long accepts = 0, handled = 0, requests = 0;
    numbers >> accepts >> handled >> requests;
    return Counts{accepts - statusRequests_, requests - statusRequests_};
}
