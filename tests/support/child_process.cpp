/*
 * Starts a helper program with posix_spawnp and follows it by its pid. A positive pid_ means the
 * child has not been reaped yet. wait() and running() can both reap it; they then set pid_ to -1
 * and keep the result in status_, from which later calls to wait() answer. terminate() is built on
 * these two, and the destructor relies on it.
 */
#include "child_process.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile) {
    if (argv.empty())
        throw std::invalid_argument("ChildProcess needs a program");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer. The other pointers borrow
    // from argv, which outlives the call.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error copies descriptor 1, so this has to follow the open of the output file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    terminate();
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
}

bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return false;
    }
    return true;
}

void ChildProcess::terminate() {
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    // running() reaps a child that exits early, which ends the loop before its 100 rounds of 10
    // ms.
    for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running())
        ::kill(pid_, SIGKILL);
    wait();
}

int ChildProcess::run(const std::vector<std::string>& argv, const std::string& outputFile) {
    ChildProcess p(argv, outputFile);
    return p.wait();
}
