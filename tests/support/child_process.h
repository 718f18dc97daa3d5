// A helper program run by a test: started with an argument list (no shell), stopped with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] (searched on PATH); its output goes to outputFile, or nowhere when empty.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = {});
    ~ChildProcess(); // terminates it if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end; the exit status, or -1 when it was killed by a signal.
    int wait();
    bool running();
    // SIGTERM, then SIGKILL when it has not gone within a second.
    void terminate();

    // Runs a program to its end; its exit status.
    static int run(const std::vector<std::string>& argv, const std::string& outputFile = {});

private:
    pid_t pid_ = -1;
    int status_ = -1;
};
