/*
 * Runs nginx as a child process for a benchmark and reads back the server's own counters. The
 * constructor picks two ports, writes a configuration, forks, and returns only once both ports
 * accept connections; after that counts() queries the server over the keep-alive port until stop()
 * ends and reaps the child. The pid is held twice: in the object for stop(), and in g_pid for the
 * signal and exit handlers, which have no object to ask. That single global means one running
 * nginx at a time.
 */
#include "nginx_process.h"

#include "bench_support.h"
#include "loopback.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";

// The running nginx, for the signal handler and the exit handler; -1 when there is none.
volatile sig_atomic_t g_pid = -1;
volatile sig_atomic_t g_interrupted = 0;

// Does only what a signal handler may: sets a flag and calls kill. It leaves the reaping to stop()
// or atExit(), and until then the dead child keeps its pid, so that number cannot pass to another
// process.
void onSignal(int) {
    g_interrupted = 1;
    const pid_t pid = g_pid;
    if (pid > 0)
        ::kill(pid, SIGTERM);
}

// A benchmark that leaves through std::exit (a peer that failed, say) still stops nginx.
void atExit() {
    const pid_t pid = g_pid;
    if (pid <= 0)
        return;
    // Cleared before the wait, so a signal arriving after the child is reaped finds no pid to
    // kill.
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
    // The flags stay zero, without SA_RESTART, so a blocking call can return early with EINTR.
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::atexit(atExit);
}

// With no daemon and no master process, the forked pid is the server itself, which is what lets
// kill and waitpid act on it directly.
std::string configText(const fs::path& folder, const std::string& root, int keepPort,
                       int closePort) {
    const std::string dir = folder.string();
    std::ostringstream c;
    c << "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid "
      << dir << "/nginx.pid;\n"
      << "error_log " << dir << "/error.log warn;\n"
      << "events { worker_connections 1024; }\n"
         "http {\n"
         "    access_log off;\n"
         "    client_body_temp_path "
      << dir << "/tmp/body;\n"
      << "    proxy_temp_path " << dir << "/tmp/proxy;\n"
      << "    fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
      << "    uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
      << "    scgi_temp_path " << dir << "/tmp/scgi;\n"
      << "    types { text/html html; image/jpeg jpg; image/gif gif; }\n"
         "    default_type application/octet-stream;\n"
         "    sendfile on;\n"
         "    tcp_nodelay on;\n"
         "    keepalive_requests 100000;\n";
    // Both servers share one nginx process, and stub_status counts for the whole process, so
    // either port reports the traffic of both.
    for (const int port : {keepPort, closePort}) {
        c << "    server {\n"
          << "        listen 127.0.0.1:" << port << ";\n"
          << "        keepalive_timeout " << (port == keepPort ? "65" : "0") << ";\n"
          << "        root " << root << ";\n"
          << "        location = /nginx_status { stub_status; }\n"
          << "    }\n";
    }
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

bool interrupted() {
    return g_interrupted != 0;
}

NginxProcess::NginxProcess(const std::string& folder, const std::string& siteRoot) {
    if (!fs::exists(kNginx))
        bench::die("nginx is missing (Debian's package: apt-get install nginx)", kNginx);
    installHandlers();
    const fs::path dir = folder;
    fs::create_directories(dir / "tmp");
    keepAlivePort_ = freeLoopbackPort();
    // The ports must differ: configText() tells the servers apart by number, and equal ones would
    // both get the 65 second timeout.
    do {
        closingPort_ = freeLoopbackPort();
    } while (closingPort_ == keepAlivePort_);
    const fs::path conf = dir / "nginx.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // nginx reads it.
    std::ofstream(conf) << configText(dir, siteRoot, keepAlivePort_, closingPort_);

    const std::string prefix = dir.string() + "/";
    const std::string errorLog = (dir / "error.log").string();
    const std::string output = (dir / "nginx.out").string();
    const pid_t pid = ::fork();
    if (pid < 0)
        bench::die("fork failed", "nginx");
    if (pid == 0) {
        // Goes with the benchmark, however the benchmark ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(kNginx, "nginx", "-p", prefix.c_str(), "-e", errorLog.c_str(), "-c",
                conf.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers inherited from the parent. The startup
        // loop below sees the child end and reports it.
        _exit(127);
    }
    pid_ = pid;
    g_pid = pid;

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A child that exits early, say over a bad configuration, ends the wait at once instead of
    // after 10 seconds.
    while (!(acceptsConnections(keepAlivePort_) && acceptsConnections(closingPort_))) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ ||
            std::chrono::steady_clock::now() > until) {
            g_pid = -1;
            pid_ = -1;
            std::fprintf(stderr, "%s%s", fileText(dir / "nginx.out").c_str(),
                         fileText(dir / "error.log").c_str());
            bench::die("nginx did not start", conf.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

NginxProcess::~NginxProcess() {
    stop();
}

// Safe to repeat, since the first call clears pid_. Allows 300 waits of 10 ms, about 3 seconds,
// before SIGKILL.
void NginxProcess::stop() {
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
        if (interrupted())
            return Counts{};
        bench::die("nginx gave no status", reply);
    }
    // 31 is the length of the heading searched for above. With the numbers 16 16 31 and three
    // status requests so far, the result is 13 connections and 28 requests.
    std::istringstream numbers(reply.substr(at + 31));
    long accepts = 0, handled = 0, requests = 0;
    numbers >> accepts >> handled >> requests;
    return Counts{accepts - statusRequests_, requests - statusRequests_};
}
