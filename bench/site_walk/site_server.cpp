#include "site_server.h"

#include "bench_support.h"
#include "loopback.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";

// The running nginx, for the signal and exit handlers; -1 when there is none. A walk in
// progress is a child of the benchmark too: SIGINT reaches it from the terminal by itself.
volatile sig_atomic_t g_pid = -1;
volatile sig_atomic_t g_interrupted = 0;

void onSignal(int) {
    g_interrupted = 1;
    const pid_t pid = g_pid;
    if (pid > 0)
        ::kill(pid, SIGTERM);
}

void atExit() {
    const pid_t pid = g_pid;
    if (pid <= 0)
        return;
    g_pid = -1;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

void installHandlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::atexit(atExit);
}

std::string configText(const fs::path& dir, const fs::path& root, const std::string& errorPage,
                       int port, int offsitePort, const fs::path& offsiteRoot) {
    const std::string d = dir.string();
    std::ostringstream c;
    c << "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid "
      << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log warn;\n"
      << "events { worker_connections 1024; }\n"
         "http {\n"
         "    log_format walk '$server_port $request_method $request_uri $status';\n"
         "    access_log "
      << d << "/access.log walk;\n"
      << "    client_body_temp_path " << d << "/tmp/body;\n"
      << "    proxy_temp_path " << d << "/tmp/proxy;\n"
      << "    fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
      << "    uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
      << "    scgi_temp_path " << d << "/tmp/scgi;\n"
      << "    types { text/html html; text/css css; image/jpeg jpg; image/gif gif; }\n"
         "    default_type application/octet-stream;\n"
         "    sendfile on;\n"
         "    tcp_nodelay on;\n"
         "    keepalive_requests 100000;\n"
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
    c << "}\n";
    return c.str();
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

bool siteServerInterrupted() {
    return g_interrupted != 0;
}

SiteServer::SiteServer(const fs::path& folder, const fs::path& siteRoot,
                       const std::string& errorPage, int port, int offsitePort,
                       const fs::path& offsiteRoot)
    : port_(port), offsitePort_(offsitePort) {
    if (!fs::exists(kNginx))
        bench::die("nginx is missing (Debian's package: apt-get install nginx)", kNginx);
    installHandlers();
    fs::create_directories(folder / "tmp");
    log_ = folder / "access.log";
    const fs::path conf = folder / "nginx.conf";
    std::ofstream(conf) << configText(folder, siteRoot, errorPage, port_, offsitePort_,
                                      offsiteRoot);

    const std::string prefix = folder.string() + "/";
    const std::string errorLog = (folder / "error.log").string();
    const std::string output = (folder / "nginx.out").string();
    const pid_t pid = ::fork();
    if (pid < 0)
        bench::die("fork failed", "nginx");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(kNginx, "nginx", "-p", prefix.c_str(), "-e", errorLog.c_str(), "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    g_pid = pid;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // nginx opens every listening socket before it serves any, the other site's too.
    while (!acceptsConnections(port_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
            g_pid = -1;
            pid_ = -1;
            std::fprintf(stderr, "%s%s", fileText(output).c_str(), fileText(errorLog).c_str());
            bench::die("nginx did not start", conf.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    takeRequests(); // the probes above are no walk's
}

SiteServer::~SiteServer() {
    stop();
}

std::string SiteServer::address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void SiteServer::stop() {
    if (pid_ <= 0)
        return;
    const pid_t pid = pid_;
    pid_ = -1;
    g_pid = -1;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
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
