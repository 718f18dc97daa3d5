/*
 * Runs one nginx child from start to end: the constructor writes the configuration, forks, and
 * polls the ports until they answer, and stop() or the exit handler ends the process. Its id is
 * kept twice, in the object for stop() and in g_pid for the handlers. Both stop() and the exit
 * handler clear g_pid before they signal and reap, so an id already given back is not signalled
 * again.
 */
#include "nginx_run.h"

#include "bench_support.h"
#include "loopback.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The running nginx, for the signal and exit handlers; -1 when there is none. Whatever else the
// benchmark runs as its child gets SIGINT from the terminal by itself.
volatile sig_atomic_t g_pid = -1;
volatile sig_atomic_t g_interrupted = 0;

// Does no more than set a flag and call kill, which a signal handler may do. The benchmark itself
// carries on until it asks nginxInterrupted, and the reaping is left to stop() or the exit
// handler.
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
    g_pid = -1;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Several runs may follow one another in a process, so the static flag keeps the exit handler from
// being registered again.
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

// With no daemon and no master process, nginx stays in the forked process, so the id from fork is
// the one to signal. The caller's settings go into the http block as they are and must be complete
// directives.
std::string configText(const fs::path& folder, const std::string& httpSettings) {
    const std::string d = folder.string();
    std::ostringstream c;
    c << "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid "
      << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log warn;\n"
      << "events { worker_connections 1024; }\n"
         "http {\n"
         "    client_body_temp_path "
      << d << "/tmp/body;\n"
      << "    proxy_temp_path " << d << "/tmp/proxy;\n"
      << "    fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
      << "    uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
      << "    scgi_temp_path " << d << "/tmp/scgi;\n"
      << "    default_type application/octet-stream;\n"
         "    sendfile on;\n"
         "    tcp_nodelay on;\n"
         "    keepalive_requests 100000;\n"
      << httpSettings << "}\n";
    return c.str();
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

bool nginxInterrupted() {
    return g_interrupted != 0;
}

NginxRun::NginxRun(const fs::path& folder, const std::string& httpSettings,
                   const std::vector<int>& readyPorts) {
    if (!fs::exists(kNginx))
        bench::die("nginx is missing (Debian's package: apt-get install nginx)", kNginx);
    installHandlers();
    fs::create_directories(folder / "tmp");
    const fs::path conf = folder / "nginx.conf";
    std::ofstream(conf) << configText(folder, httpSettings);

    const std::string prefix = folder.string() + "/";
    const std::string errorLog = (folder / "error.log").string();
    const std::string output = (folder / "nginx.out").string();
    const pid_t pid = ::fork();
    if (pid < 0)
        bench::die("fork failed", "nginx");
    if (pid == 0) {
        // Goes with the benchmark, however the benchmark ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Output goes to a file so that the constructor can print it if nginx does not start.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(kNginx, "nginx", "-p", prefix.c_str(), "-e", errorLog.c_str(), "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        // If nginx could not be executed, the parent finds this exit in its polling loop and need
        // not wait out the ten seconds.
        _exit(127);
    }
    pid_ = pid;
    g_pid = pid;

    // Each check opens and closes a real connection to the ports, up to the first that refuses. An
    // empty list counts as ready at once.
    const auto ready = [&readyPorts] {
        return std::all_of(readyPorts.begin(), readyPorts.end(), acceptsConnections);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
            // Cleared first because die leaves through std::exit, which runs the exit handler: an
            // nginx that has exited is already reaped here. One that is merely late goes by its
            // parent-death signal.
            g_pid = -1;
            pid_ = -1;
            std::fprintf(stderr, "%s%s", fileText(output).c_str(), fileText(errorLog).c_str());
            bench::die("nginx did not start", conf.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

NginxRun::~NginxRun() {
    stop();
}

void NginxRun::stop() {
    if (pid_ <= 0)
        return;
    const pid_t pid = pid_;
    // Forgotten before the signal is sent, so a later call, from the destructor say, returns at
    // once.
    pid_ = -1;
    g_pid = -1;
    ::kill(pid, SIGTERM);
    // 300 polls of 10 ms make up the 3 s of grace.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
