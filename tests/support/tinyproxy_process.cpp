/*
 * Runs tinyproxy on a loopback port, with its configuration and logs in a temporary directory. The
 * constructor returns once a connection to the port succeeds, so a caller can use the proxy at
 * once, and throws after three failed attempts. log() reads the log file afresh at each call.
 */
#include "tinyproxy_process.h"

#include "loopback_sockets.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}
} // namespace

TinyproxyProcess::TinyproxyProcess() {
    // The port is picked free and handed to tinyproxy, so another program could take it in
    // between; a few tries make that harmless.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        const std::string conf = dir_.file("tinyproxy.conf");
        {
            // The inner scope closes the stream, so the whole configuration is on disk before
            // tinyproxy reads it.
            std::ofstream out(conf);
            out << "Port " << port_ << "\n"
                << "Listen 127.0.0.1\n"
                << "Timeout 30\n"
                << "MaxClients 16\n"
                << "Allow 127.0.0.1\n"
                << "LogLevel Info\n"
                << "LogFile \"" << dir_.file("tinyproxy.log") << "\"\n";
        }
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", conf},
            dir_.file("tinyproxy.out"));
        for (int i = 0; i < 500; ++i) {
            if (accepts(port_))
                return;
            // A proxy that has already exited ends this attempt at once, without the rest of the
            // 500 polls of 10 ms, about five seconds.
            if (!process_->running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        process_.reset();
    }
    throw std::runtime_error("tinyproxy did not start on loopback");
}

TinyproxyProcess::~TinyproxyProcess() {
    // Stops the proxy before any member is destroyed, so it is not left running while its
    // directory is removed.
    process_.reset();
}

std::string TinyproxyProcess::log() const {
    std::ifstream in(dir_.file("tinyproxy.log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
