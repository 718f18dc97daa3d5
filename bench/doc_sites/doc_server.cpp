#include "doc_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {
std::string httpSettings(const fs::path& dir, const std::vector<DocServer::Site>& sites) {
    std::ostringstream c;
    // The request line last: it is the one field that may hold spaces.
    c << "    log_format docs '$server_port $status $body_bytes_sent $request';\n"
         "    access_log "
      << dir.string() << "/access.log docs;\n"
      << "    include /etc/nginx/mime.types;\n";
    for (const DocServer::Site& site : sites)
        c << "    server {\n"
          << "        listen 127.0.0.1:" << site.port << ";\n"
          << "        root " << site.root.string() << ";\n"
          << "    }\n";
    return c.str();
}

std::vector<int> portsOf(const std::vector<DocServer::Site>& sites) {
    std::vector<int> ports;
    for (const DocServer::Site& site : sites)
        ports.push_back(site.port);
    return ports;
}
} // namespace

DocServer::DocServer(const fs::path& folder, const std::vector<Site>& sites)
    : log_(folder / "access.log"), nginx_(folder, httpSettings(folder, sites), portsOf(sites)) {
    takeRequests(); // the probes of the start are no client's
}

std::vector<DocServer::Request> DocServer::takeRequests() {
    // nginx writes each line as its request ends, which can come a moment after the client has
    // gone: the log is read once it has stopped growing.
    std::error_code ec;
    for (std::uintmax_t size = fs::file_size(log_, ec);;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uintmax_t now = fs::file_size(log_, ec);
        if (now == size)
            break;
        size = now;
    }
    std::vector<Request> requests;
    std::ifstream in(log_, std::ios::binary);
    if (!in)
        return requests;
    in.seekg(static_cast<std::streamoff>(logRead_));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof())
            break; // a line still being written: read next time
        logRead_ += line.size() + 1;
        std::istringstream fields(line);
        Request r;
        fields >> r.port >> r.status >> r.bytes >> r.method >> r.target;
        requests.push_back(r);
    }
    return requests;
}
