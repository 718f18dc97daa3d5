/*
 * Moves files without overwriting one that is already there, and finds unused names. moveFile
 * tries renameNoReplace first and copies only when the two paths lie on different file systems. A
 * name from freeTarget can be taken before the move starts, so the move itself refuses an existing
 * target.
 */
#include "file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace review {
namespace fs = std::filesystem;

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

int renameNoReplace(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call.
    // link fails on a taken name, so this way does not replace a file either.
    if (error == EINVAL || error == ENOSYS) {
        if (::link(source.c_str(), target.c_str()) == 0) {
            if (::unlink(source.c_str()) == 0)
                return 0;
            // Saved before the next unlink, which can overwrite errno.
            error = errno;
            ::unlink(target.c_str());
            return error;
        }
        error = errno;
    }
    return error;
}

bool moveFile(const std::string& source, const std::string& target) {
    const int error = renameNoReplace(source, target);
    if (error == 0)
        return true;
    std::error_code ec;
    if (error != EXDEV)
        return false;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    // overwrite_existing is left out: a target that appeared meanwhile is not replaced.
    if (!fs::copy_file(source, target, fs::copy_options::none, ec) || ec) {
        std::error_code ignored;
        // On file_exists the target is another file and must stay; after other errors it may be a
        // partial copy.
        if (ec != std::errc::file_exists)
            fs::remove(target, ignored);
        return false;
    }
    if (!fs::remove(source, ec) || ec) {
        // Half a move would leave the picture twice; undo the copy and report the failure.
        std::error_code ignored;
        fs::remove(target, ignored);
        return false;
    }
    return true;
}

std::string freeTarget(const std::string& target) {
    if (!exists(target))
        return target;
    // A path under four characters gets an empty stem: abc becomes -1abc.
    const std::size_t cut = target.size() >= 4 ? target.size() - 4 : 0;
    const std::string stem = target.substr(0, cut);
    const std::string tail = target.substr(cut);
    for (int n = 1; n <= 99; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + tail;
        if (!exists(candidate))
            return candidate;
    }
    return {};
}

} // namespace review
