#include "hive_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

HiveLock::HiveLock(const std::string& hiveFile) : file_(hiveFile + ".lock") {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(file_).parent_path();
    // The hive's folder is private, as saveHive makes it.
    if (!dir.empty() && std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    // O_NONBLOCK: something other than a plain file at the lock's path must not hang the open.
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + file_ + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = file_ + " is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return;
    }
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Owned;
        return;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::TakenBy;
    } else {
        error_ = "cannot lock " + file_ + ": " + std::strerror(errno);
    }
    ::close(fd_);
    fd_ = -1;
}

HiveLock::~HiveLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor of the open file ends the lock
}
