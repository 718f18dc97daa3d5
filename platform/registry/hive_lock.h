// Which running program owns a hive file: an advisory lock held from the load of the settings
// to their save, so that two programs closing together cannot interleave their writes.
#pragma once

#include <string>

class HiveLock {
public:
    enum class State {
        Owned,    // this object holds the lock
        TakenBy,  // another program (or another HiveLock) holds it
        Unlocked, // no lock could be made (a read-only folder, say); nothing is held
    };

    // Takes the lock on `hiveFile` without waiting. The lock lives in `hiveFile`.lock beside
    // it, not on the hive itself: every save renames a new file over the hive, and a lock on
    // the old file would then guard nothing. The lock file is never removed, as removing it
    // would let a third program lock a fresh file while a second still waits on the old one.
    // flock locks belong to one open file description, so two HiveLock objects in the same
    // process exclude each other too.
    explicit HiveLock(const std::string& hiveFile);
    ~HiveLock();
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    State state() const { return state_; }
    // The lock file's path.
    const std::string& file() const { return file_; }
    // Why no lock was made, when Unlocked.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Unlocked;
    std::string file_;
    std::string error_;
};
