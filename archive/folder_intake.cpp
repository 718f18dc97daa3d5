/*
 * Records a folder's picture files in the archive, passing over those it already holds under the
 * same folder and name with the same hash. The names are listed and sorted first; each file is
 * then opened once, and the type check, first-bytes test, hash and pixel size all use that one
 * descriptor. The reads take explicit offsets, so none disturbs the next.
 */
#include "folder_intake.h"

#include "content_hash.h"
#include "picture_size.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The picture reader's own test of its formats, by the first bytes.
bool looksLikePicture(int fd) {
    unsigned char head[8] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n >= 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
        return true;
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return true;
    return n >= 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
}

std::vector<std::string> visibleFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes each run go through the names alike.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

std::string intakeSummary(const FolderIntake& done, const std::string& folder) {
    return std::string(done.stopped ? "Stopped: added " : "Added ") + std::to_string(done.added) +
           " of " + std::to_string(done.pictures) + " pictures to the archive from " + folder +
           " (" + std::to_string(done.known) + " known already, " +
           std::to_string(done.unreadable) + " unreadable).";
}

FolderIntake addFolderToArchive(PictureArchive& archive, const std::string& folder,
                                PictureState state,
                                const std::function<bool(int done, int total)>& goOn) {
    FolderIntake result;
    const std::vector<std::string> names = visibleFiles(folder);
    const int total = static_cast<int>(names.size());
    for (int i = 0; i < total; ++i) {
        if (goOn && !goOn(i, total)) {
            result.stopped = true;
            return result;
        }
        const std::string path = folder + "/" + names[static_cast<std::size_t>(i)];
        // O_NOFOLLOW makes a link fail to open; O_NONBLOCK keeps a FIFO without a writer from
        // hanging the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue; // a link, or gone since the listing
        struct stat st {};
        // The regular-file test comes before looksLikePicture, so nothing is read from a pipe or a
        // device.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !looksLikePicture(fd)) {
            ::close(fd);
            continue;
        }
        // After a run to the end this equals added + known + unreadable, as in 3 = 2 + 1 + 0.
        ++result.pictures;
        const std::optional<ContentHash> hash = hashOfDescriptor(fd);
        const PictureSize pixels = pictureSizeOfDescriptor(fd).value_or(PictureSize{});
        ::close(fd);
        if (!hash) {
            ++result.unreadable;
            continue;
        }
        const std::optional<ArchivedPicture> here =
            archive.findFile(folder, names[static_cast<std::size_t>(i)]);
        // The name alone is not enough: a file replaced under its old name has another hash and
        // gets a new row, which findFile then returns as the latest.
        if (here && here->hash == *hash) {
            ++result.known;
            continue;
        }
        ArchivedPicture p;
        p.hash = *hash;
        p.bytes = st.st_size;
        p.pixels = pixels;
        p.when = static_cast<std::int64_t>(st.st_mtime);
        p.folder = folder;
        p.name = names[static_cast<std::size_t>(i)];
        p.state = state;
        if (!archive.add(p))
            return result; // out of use: said by takeProblem
        ++result.added;
    }
    // Reports completion only; the answer is ignored.
    if (goOn)
        goOn(total, total);
    return result;
}
