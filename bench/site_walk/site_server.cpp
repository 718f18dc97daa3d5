#include "site_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {
std::string httpSettings(const fs::path& dir, const fs::path& root, const std::string& errorPage,
                         int port, int offsitePort, const fs::path& offsiteRoot) {
    std::ostringstream c;
    c << "    log_format walk '$server_port $request_method $request_uri $status';\n"
         "    access_log "
      << dir.string() << "/access.log walk;\n"
      << "    types { text/html html; text/css css; image/jpeg jpg; image/gif gif; }\n"
         "    server {\n"
         "        listen 127.0.0.1:"
      << port << ";\n"
      << "        root " << root.string() << ";\n"
      << "        error_page 404 " << errorPage << ";\n"
      << "    }\n";
    if (!offsiteRoot.empty())
        c << "    server {\n"
          << "        listen 127.0.0.2:" << offsitePort << ";\n"
          << "        root " << offsiteRoot.string() << ";\n"
          << "    }\n";
    return c.str();
}
} // namespace

// nginx opens every listening socket before it serves any, the other site's too: the site's port
// alone tells it is ready.
SiteServer::SiteServer(const fs::path& folder, const fs::path& siteRoot,
                       const std::string& errorPage, int port, int offsitePort,
                       const fs::path& offsiteRoot)
    : port_(port), offsitePort_(offsitePort), log_(folder / "access.log"),
      nginx_(folder, httpSettings(folder, siteRoot, errorPage, port, offsitePort, offsiteRoot),
             {port}) {
    takeRequests(); // the probes of the start are no walk's
}

std::string SiteServer::address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SiteServer::Request> SiteServer::takeRequests() {
    // nginx writes each line as its request ends, which can come a moment after the client has
    // its last reply and has gone: the log is read once it has stopped growing.
    std::error_code ec;
    for (std::uintmax_t size = fs::file_size(log_, ec);;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
        int port = 0;
        fields >> port >> r.method >> r.target >> r.status;
        r.offsite = port == offsitePort_;
        requests.push_back(r);
    }
    return requests;
}
