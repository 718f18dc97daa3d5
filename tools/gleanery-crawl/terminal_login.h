// TerminalLogin: the site login asked on the terminal. The user id and the password are two
// lines of standard input; on a terminal the password is read with echo off. The password is
// never echoed, printed or kept beyond the answer handed to the engine.
#pragma once

#include "crawl_host.h"

#include <string>

class TerminalLogin {
public:
    // Reads from `inputFd`; prompts go to `promptFd`, and only when the input is a terminal
    // (answers piped in need no prompt).
    TerminalLogin(int inputFd, int promptFd);
    ~TerminalLogin();
    TerminalLogin(const TerminalLogin&) = delete;
    TerminalLogin& operator=(const TerminalLogin&) = delete;

    // Given with the two lines read; Refused (the dialog's Cancel) at the end of the input,
    // on a line too long to be a login, or as soon as `stopFd` becomes readable (a stop was
    // asked for while the user was typing; the byte is left for whoever reads it).
    // `askerLine` names the host that asks (and its realm), in the prompt.
    LoginAnswer ask(int stopFd, const std::string& askerLine);

private:
    enum class Read { line, ended, stopped };
    Read readLine(std::string& line, int stopFd);
    void prompt(const char* text) const;

    int in_;
    int prompt_;
    bool terminal_;
    bool ended_ = false;
    std::string pending_; // read but not yet taken: a later line, for the next login
};

// Puts the terminal's echo back if a password prompt turned it off. Async-signal-safe: the
// second Ctrl+C ends the program from its signal handler and calls this first.
void restoreTerminalEcho() noexcept;
