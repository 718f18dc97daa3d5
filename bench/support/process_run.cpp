/*
 * Starts programs as child processes and measures what they cost. runProcess launches its child
 * through startProcess, then asks wait4 about once a millisecond whether it has ended, sending
 * signals once the limit has passed. CPU time and peak size come from the usage the kernel returns
 * with the exit status. A failed fork or wait ends the benchmark through die.
 */
#include "process_run.h"

#include "bench_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

pid_t startProcess(const std::vector<std::string>& args, const std::string& output,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   bool append) {
    // execvp needs an array that ends in a null pointer. The pointers borrow the strings in
    // `args`, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        die("fork failed", args.empty() ? std::string() : args[0]);
    if (pid == 0) {
        const int out = ::open(output.c_str(),
                               O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0)
            _exit(127);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::dup2(in, 0);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // As from a terminal, whatever the benchmark was started with: a program keeps a
        // signal ignored that was ignored when it started.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
        // from the parent; 127 is also the shell's status for a command not found.
        _exit(127);
    }
    return pid;
}

ProcessRun runProcess(const std::vector<std::string>& args, const std::string& output,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      int limitSeconds) {
    ProcessRun run;
    const auto started = Clock::now();
    const pid_t pid = startProcess(args, output, environment);
    int status = 0;
    rusage usage{};
    // 0: nothing sent, 1: SIGINT sent, 2: SIGKILL sent. Each signal therefore goes out once.
    int signalled = 0;
    for (;;) {
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid)
            break;
        if (got < 0 && errno != EINTR)
            die("wait4 failed", args[0]);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        if (signalled == 0 && took > limitSeconds) {
            ::kill(pid, SIGINT);
            signalled = 1;
            run.stopped = true;
        } else if (signalled == 1 && took > limitSeconds + 5) {
            ::kill(pid, SIGKILL);
            signalled = 2;
        }
        ::usleep(1000);
    }
    run.wall = std::chrono::duration<double>(Clock::now() - started).count();
    // Seconds and microseconds are summed apart: 1 s + 0 s and 700000 + 600000 microseconds give
    // 2.3 s.
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.rssKiB = usage.ru_maxrss;
    // A child killed by SIGKILL, signal 9, gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace bench
