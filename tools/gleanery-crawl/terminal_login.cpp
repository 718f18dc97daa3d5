#include "terminal_login.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A user id or a password is short; a longer line is no answer to the prompt, and reading on
// would hold any amount of input.
constexpr std::size_t longestLine = 4096;

// The terminal's settings while the password is read without echo, for restoreTerminalEcho.
struct termios savedTerminal;
volatile std::sig_atomic_t echoTurnedOff = 0;
int echoFd = -1;

void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Overwrites a text that held a password before its memory is let go.
void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// Echo off for the life of the scope, when the input is a terminal.
class EchoOff {
public:
    EchoOff(int fd, bool terminal) {
        struct termios current;
        if (!terminal || ::tcgetattr(fd, &current) != 0)
            return;
        savedTerminal = current;
        echoFd = fd;
        current.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        current.c_lflag |= ECHONL; // the Enter still moves to a new line
        if (::tcsetattr(fd, TCSANOW, &current) == 0)
            echoTurnedOff = 1;
    }
    ~EchoOff() { restoreTerminalEcho(); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};
} // namespace

void restoreTerminalEcho() noexcept {
    if (echoTurnedOff) {
        ::tcsetattr(echoFd, TCSANOW, &savedTerminal);
        echoTurnedOff = 0;
    }
}

TerminalLogin::TerminalLogin(int inputFd, int promptFd)
    : in_(inputFd), prompt_(promptFd), terminal_(::isatty(inputFd) == 1) {}

TerminalLogin::~TerminalLogin() {
    wipe(pending_);
}

void TerminalLogin::prompt(const char* text) const {
    if (terminal_)
        writeAll(prompt_, text, std::strlen(text));
}

TerminalLogin::Read TerminalLogin::readLine(std::string& line, int stopFd) {
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line.assign(pending_, 0, end);
            std::fill(pending_.begin(), pending_.begin() + static_cast<long>(end) + 1, '\0');
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return Read::line;
        }
        if (pending_.size() > longestLine) {
            wipe(pending_);
            return Read::ended;
        }
        if (ended_) {
            // A last line without its line break still counts; nothing at all is the end.
            if (pending_.empty())
                return Read::ended;
            line = pending_;
            wipe(pending_);
            return Read::line;
        }
        struct pollfd fds[2] = {{in_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ended_ = true;
            continue;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN))
            return Read::stopped;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char block[512];
            const ssize_t n = ::read(in_, block, sizeof block);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                ended_ = true;
            else
                pending_.append(block, static_cast<std::size_t>(n));
            std::fill(std::begin(block), std::end(block), '\0');
        }
    }
}

LoginAnswer TerminalLogin::ask(int stopFd, const std::string& askerLine) {
    LoginAnswer answer;
    answer.outcome = LoginAnswer::Outcome::Refused;
    prompt("This site requires authentication.  Please enter your account information:\n");
    prompt((askerLine + "\n").c_str());
    prompt("User ID: ");
    std::string userId;
    if (readLine(userId, stopFd) != Read::line) {
        prompt("\n");
        return answer;
    }
    std::string password;
    Read got;
    {
        prompt("Password: ");
        EchoOff echoOff(in_, terminal_);
        got = readLine(password, stopFd);
    }
    if (got != Read::line) {
        prompt("\n");
        wipe(password);
        return answer;
    }
    answer.outcome = LoginAnswer::Outcome::Given;
    answer.userId = std::move(userId);
    answer.password = std::move(password);
    return answer;
}
