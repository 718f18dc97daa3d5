/*
 * Runs the program at GLEANERY_CRAWL_PATH as a child process with pipes on its three standard
 * streams. The constructor starts it and writes the whole input; from then on readSome moves
 * output into out_ and err_ whenever waitForOutput or finish asks for more. A descriptor of -1
 * marks a stream that has ended, and a pid_ of -1 a child already reaped. runCrawl performs the
 * whole sequence in one call.
 */
#include "crawl_process.h"

#include "run_summary.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The environment the program gets: the test's own, with the variables that decide where
// settings and default folders live pointed into the test's folder.
std::vector<std::string> environmentFor(const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited values are dropped before the new ones are appended, so no name appears twice.
        // GLEANERY_REGISTRY gets no replacement.
        if (name == "HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
            name == "TMPDIR" ||
            name == "GLEANERY_REGISTRY")
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("TMPDIR=" + home + "/tmp");
    return env;
}

// The result points into the strings of texts, which must stay alive and unchanged until
// posix_spawn has returned. The closing null ends the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

void makePipe(int fds[2]) {
    // Close-on-exec leaves the child only its copies on 0, 1 and 2. Had it inherited in[1], it
    // would never see its input end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}
} // namespace

CrawlProcess::CrawlProcess(const std::vector<std::string>& args, const std::string& home,
                           const std::string& input) {
    // A program that ends before reading its input must not take the test with it.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv{GLEANERY_CRAWL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentFor(home);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so the SIGPIPE setting above would reach the
    // child. These three return to their default action, and the empty mask leaves no signal
    // blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                               envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (rc != 0) {
        ::close(in[1]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // The answers are short: the pipe takes them at once, and the end of input follows.
    std::size_t done = 0;
    // A write may be partial, so done tracks the progress. An error such as EPIPE ends the loop
    // quietly. Output is not read here, so the input must fit the pipe.
    while (done < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
}

CrawlProcess::~CrawlProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        // Waiting after the kill reaps the child, so no zombie remains.
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

void CrawlProcess::readSome() {
    // poll skips negative descriptors, but with both at -1 it would wait forever; callers check
    // for an open stream first.
    struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
            return;
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    int* fd[2] = {&outFd_, &errFd_};
    std::string* text[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up can arrive with data still in the pipe, so reading goes on until read returns
        // 0.
        if (*fd[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char block[4096];
        const ssize_t n = ::read(*fd[i], block, sizeof block);
        if (n > 0) {
            text[i]->append(block, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*fd[i]);
            *fd[i] = -1;
        }
    }
}

bool CrawlProcess::waitForOutput(const std::string& text) {
    // The search covers everything read so far, so text printed before the call also counts. There
    // is no time limit.
    while (out_.find(text) == std::string::npos) {
        if (outFd_ < 0)
            return false;
        readSome();
    }
    return true;
}

void CrawlProcess::sendSignal(int signo) {
    // Without this check, kill with -1 would signal every process the test may signal.
    if (pid_ > 0)
        ::kill(pid_, signo);
}

int CrawlProcess::finish() {
    // Both pipes are drained before waiting, since a child blocked on a full pipe would never
    // exit.
    while (outFd_ >= 0 || errFd_ >= 0)
        readSome();
    if (pid_ > 0) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // Death by a signal is reported as a shell does: SIGINT (2) gives 130. Later calls return
        // the stored value.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return status_;
}

std::vector<std::string> CrawlProcess::logLines() const {
    std::vector<std::string> log;
    for (const std::string& line : lines(out_))
        if (line.rfind("[status] ", 0) != 0)
            log.push_back(withRunTimeHidden(line));
    return log;
}

std::vector<std::string> CrawlProcess::lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

CrawlResult runCrawl(const std::vector<std::string>& args, const std::string& home,
                     const std::string& input) {
    CrawlProcess process(args, home, input);
    const int status = process.finish();
    return {status,
            process.out(),
            process.err(),
            process.outLines(),
            process.errLines(),
            process.logLines()};
}
