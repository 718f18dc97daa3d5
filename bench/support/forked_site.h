// ForkedSite: a local web site served from a process of its own, so that a benchmark's figures
// for the client it measures (wall time, CPU time, resident size) are that client's alone. The
// counters the site keeps (pages served, say) live in memory the two processes share.
// Header-only: the benchmarks that use it link cpp-httplib themselves.
#pragma once

#include <httplib.h>

#include <functional>
#include <new>
#include <stdexcept>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The end of a site process's serve function: binds a free 127.0.0.1 port, tells it through
// `portPipe` and serves until the process is stopped.
inline void listenAndTellPort(httplib::Server& server, int portPipe) {
    // Small replies go out at once.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (write(portPipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
        _exit(1);
    close(portPipe);
    server.listen_after_bind();
}

template <class Counters>
class ForkedSite {
public:
    // `serve` runs in the site process with the shared counters and the pipe to tell the port
    // through (listenAndTellPort); it returns only when the site stops. Fork before Qt starts
    // any thread.
    explicit ForkedSite(const std::function<void(Counters&, int portPipe)>& serve) {
        void* shared = mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        counters_ = new (shared) Counters;
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        child_ = fork();
        if (child_ < 0)
            throw std::runtime_error("fork failed");
        if (child_ == 0) {
            close(fds[0]);
            serve(*counters_, fds[1]);
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_))
            throw std::runtime_error("the site server did not start");
        close(fds[0]);
    }
    ~ForkedSite() {
        kill(child_, SIGTERM);
        waitpid(child_, nullptr, 0);
        counters_->~Counters();
        munmap(counters_, sizeof(Counters));
    }
    ForkedSite(const ForkedSite&) = delete;
    ForkedSite& operator=(const ForkedSite&) = delete;

    int port() const { return port_; }
    Counters& counters() const { return *counters_; }

private:
    Counters* counters_ = nullptr;
    pid_t child_ = -1;
    int port_ = 0;
};

} // namespace bench
