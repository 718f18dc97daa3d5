#include "picture_file.h"

#include "url_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Characters kept at the end of a name by the suffix rule and by shortening.
std::size_t extensionLength(const std::string& name) {
    const std::size_t length = endsWithNoCase(name, ".jpeg") ? 5 : 4;
    return std::min(length, name.size());
}

long nameLimit(const std::string& directory) {
    // Asked once per folder in a row: every picture of a run asks for the same one.
    thread_local std::string lastDirectory;
    thread_local long lastLimit = 0;
    if (lastLimit > 0 && directory == lastDirectory)
        return lastLimit;
    errno = 0;
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    lastDirectory = directory;
    lastLimit = limit > 0 ? limit : 255;
    return lastLimit;
}

// The process's umask. Linux shows it in /proc/self/status, which reads it without changing
// it; setting it and putting it back (the only other way) would open a moment in which a file
// another thread makes gets the wrong mode.
mode_t readUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Read once, while the program starts and has one thread.
const mode_t startUmask = readUmask();

// Moves onto a file name that is free, failing when one is there; where the file system knows
// no exclusive rename, a hard link does the same.
bool renameNoReplace(const std::string& from, const std::string& to, int& error) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return false;
    }
#endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}
} // namespace

std::optional<PictureFile> PictureFile::create(const std::string& directory, std::string& error) {
    std::string pattern = directory + "/.gleanery-XXXXXX.part";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps makes the file 0600 and never opens one that is there (a planted link included).
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return PictureFile(std::string(name.data()), fd);
}

PictureFile::PictureFile(PictureFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), descriptor_(std::exchange(other.descriptor_, -1)) {}

PictureFile::~PictureFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool PictureFile::holdsPicture(bool png, int& error) const {
    unsigned char head[4] = {0, 0, 0, 0};
    error = 0;
    // Read back through the descriptor it was written with: no name to look up again.
    const ssize_t got = ::pread(descriptor_, head, sizeof head, 0);
    if (got < 0)
        error = errno;
    if (got >= 4 && upper(head[0]) == 'G' && upper(head[1]) == 'I' && upper(head[2]) == 'F' &&
        head[3] == '8')
        return true;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return true;
    return png && got >= 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' &&
           head[3] == 'G';
}

bool PictureFile::keepAs(const std::string& finalPath, int& error) {
    // A saved picture gets the mode any new file of the user's gets; mkstemps made it 0600.
    if (::fchmod(descriptor_, 0666 & ~startUmask) != 0) {
        error = errno;
        return false;
    }
    if (!renameNoReplace(path_, finalPath, error))
        return false;
    path_.clear();
    return true;
}

mode_t savedPictureMode() {
    return 0666 & ~startUmask;
}

std::string pictureFileName(const std::string& address) {
    const std::string segment = urlFileName(address);
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string name;
    name.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size()) {
            const int high = hexValue(segment[i + 1]);
            const int low = hexValue(segment[i + 2]);
            const int byte = high < 0 || low < 0 ? -1 : high * 16 + low;
            if (byte == 0x20 || byte >= 0x80) {
                name += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        name += segment[i];
    }
    return name;
}

bool nameTaken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string suffixedName(const std::string& name, int n) {
    const std::size_t cut = name.size() - extensionLength(name);
    return name.substr(0, cut) + "-" + std::to_string(n) + name.substr(cut);
}

std::string fittingName(const std::string& directory, const std::string& name) {
    // Room for the longest suffix the download may add ("-99").
    const long limit = nameLimit(directory) - 3;
    if (limit <= 0 || name.size() <= static_cast<std::size_t>(limit))
        return name;
    const std::size_t extension = extensionLength(name);
    if (extension >= static_cast<std::size_t>(limit))
        return name; // nothing sensible to keep; creating it fails and is reported
    std::size_t cut = static_cast<std::size_t>(limit) - extension;
    // Back to the first byte of a character: a continuation byte is 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + name.substr(name.size() - extension);
}
