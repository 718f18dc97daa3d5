#include "trash.h"

#include "file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace review {
namespace {
namespace fs = std::filesystem;

std::optional<dev_t> deviceOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// The device of the nearest folder of `path` that exists (itself when it does).
std::optional<dev_t> deviceBelow(std::string path) {
    while (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (path == "/")
            return deviceOf(path);
    }
    return std::nullopt;
}

// A trash folder: made for the user alone, or there already as a real folder.
bool trashFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` and the folders above it that are missing, each for the user alone, as the base
// directory rules want the data home made.
bool folderWithParents(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !folderWithParents(path.substr(0, slash)))
        return false;
    return trashFolder(path);
}

// The topmost folder above `folder` (a real, absolute path) on the same file system.
std::string topFolderOf(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::size_t slash = folder.rfind('/');
        std::string up = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (deviceOf(up) != device)
            break;
        folder = std::move(up);
    }
    return folder;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The Path of a .trashinfo, read within a bound an info file never needs to pass.
std::optional<std::string> infoPath(const std::string& info) {
    const int fd = ::open(info.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (ssize_t n; regular && text.size() < 64 * 1024 &&
                    (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t at = text.find("\nPath=");
    if (!regular || at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + 6;
    const std::size_t end = text.find('\n', from);
    return percentDecoded(text.substr(from, end == std::string::npos ? end : end - from));
}
} // namespace

std::string percentEncoded(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecoded(const std::string& text) {
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string homeTrashPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

std::optional<Trashed> moveToTrash(const std::string& path) {
    std::error_code ec;
    const fs::path given(path);
    const fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : ".", ec);
    const std::optional<dev_t> device = deviceOf(path);
    struct stat st {};
    if (ec || !device || (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return std::nullopt;
    const std::string name = given.filename().native();
    const std::string source = folder.native() == "/" ? "/" + name : folder.native() + "/" + name;
    std::string trash = homeTrashPath();
    std::string original = source; // as the info file gives it: absolute, or from the top
    std::string topDir;
    if (!trash.empty() && deviceBelow(trash) == device) {
        // The home trash serves its file system, and is made when it is needed.
        if (!folderWithParents(trash.substr(0, trash.rfind('/'))) || !trashFolder(trash))
            return std::nullopt;
    } else {
        const std::string top = topFolderOf(folder.native(), *device);
        const std::string uid = std::to_string(::getuid());
        const std::string shared = (top == "/" ? "" : top) + "/.Trash";
        // A shared .Trash only when it is a real folder with the sticky bit, as the trash's
        // rules want; else the user's own beside it.
        if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
            trashFolder(shared + "/" + uid))
            trash = shared + "/" + uid;
        else if (trashFolder(shared + "-" + uid))
            trash = shared + "-" + uid;
        else
            return std::nullopt;
        if (top != "/")
            original = source.substr(top.size() + 1);
        topDir = top;
    }
    if (!trashFolder(trash + "/files") || !trashFolder(trash + "/info"))
        return std::nullopt;
    const std::string info = "[Trash Info]\nPath=" + percentEncoded(original) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    // The info file is made first, and made new: two pictures of one name, trashed at once,
    // still get two names: name, name-0001, name-0002 ...
    for (int counter = 0; counter < 10000; ++counter) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%04d", counter);
        const std::string trashed = counter == 0 ? name : name + suffix;
        Trashed result{trash + "/files/" + trashed, trash + "/info/" + trashed + ".trashinfo",
                       topDir};
        const int fd = ::open(result.info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, info);
        const bool closed = ::close(fd) == 0;
        const int error = written && closed ? renameNoReplace(source, result.file) : EIO;
        if (error == 0)
            return result;
        ::unlink(result.info.c_str());
        if (error != EEXIST) // a trashed file without its info file holds this name
            return std::nullopt;
    }
    return std::nullopt;
}

std::string restoreFromTrash(const Trashed& trashed) {
    const std::optional<std::string> path = infoPath(trashed.info);
    if (!path || path->empty())
        return {};
    const std::string original =
        (*path)[0] == '/' ? *path : (trashed.topDir == "/" ? "" : trashed.topDir) + "/" + *path;
    if (renameNoReplace(trashed.file, original) != 0)
        return {};
    ::unlink(trashed.info.c_str());
    return original;
}

} // namespace review
