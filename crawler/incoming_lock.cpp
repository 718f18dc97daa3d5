#include "incoming_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A name the download's temporary files have: ".gleanery-" + six characters + ".part".
bool isTemporaryName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n == std::strlen(".gleanery-XXXXXX.part") && std::strncmp(name, ".gleanery-", 10) == 0 &&
           std::strcmp(name + n - 5, ".part") == 0;
}

// Removes the user's own temporary files in the folder `dir` holds open; how many.
int removeLeftovers(int dir) {
    const int scan = ::dup(dir);
    if (scan < 0)
        return 0;
    DIR* d = ::fdopendir(scan);
    if (!d) {
        ::close(scan);
        return 0;
    }
    int removed = 0;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name))
            continue;
        struct stat st {};
        // Never through a link, and never another user's file in a shared folder.
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me)
            continue;
        if (::unlinkat(dir, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

int lockNoSignal(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}
} // namespace

IncomingLock IncomingLock::take(const std::string& folder, int& removed) {
    removed = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Alone: no other run writes here, so every temporary file of ours is a leftover. Then
    // shared, as every run holds it (the change is no atomic one, but nothing of this run is
    // in the folder yet).
    if (lockNoSignal(fd, LOCK_EX | LOCK_NB) == 0)
        removed = removeLeftovers(fd);
    if (lockNoSignal(fd, LOCK_SH) != 0) {
        ::close(fd);
        return {};
    }
    return IncomingLock(fd);
}

IncomingLock::IncomingLock(IncomingLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

IncomingLock& IncomingLock::operator=(IncomingLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

IncomingLock::~IncomingLock() {
    if (fd_ >= 0)
        ::close(fd_); // the lock goes with the descriptor
}
