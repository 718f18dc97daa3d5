// IncomingLock: a run's hold on its incoming folder, so that the temporary files an interrupted
// run left there (".gleanery-*.part") can be removed without ever touching a download another
// Gleanery is making in the same folder. Every run holds a shared flock on the folder itself
// while it writes (so no lock file is left among the pictures); only a run that can take the
// lock alone (no other run holds the folder) removes them, and only the user's own. Where the
// folder cannot be locked (a network file system without flock on folders) nothing is
// removed.
#pragma once

#include <string>

class IncomingLock {
public:
    IncomingLock() = default;
    // Takes the folder's lock for a run; `removed` counts the files left by an interrupted run
    // that it removed. A folder that cannot be opened or locked gives an empty lock: the run
    // goes on, and removes nothing.
    static IncomingLock take(const std::string& folder, int& removed);
    IncomingLock(IncomingLock&& other) noexcept;
    IncomingLock& operator=(IncomingLock&& other) noexcept;
    IncomingLock(const IncomingLock&) = delete;
    IncomingLock& operator=(const IncomingLock&) = delete;
    ~IncomingLock();

    bool held() const { return fd_ >= 0; }

private:
    explicit IncomingLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
