#include "activity_log_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Held bytes are written at this size: a few system calls per thousand lines.
constexpr qsizetype writeAtBytes = 64 * 1024;
// And this soon after the first of them, so lines reach the disk while a slow run goes on.
constexpr int writeSoonMs = 250;

QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QDir::rootPath();
}

QString now() {
    // With the offset, so that runs read right across a change of the clocks.
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the folder and any missing folder above it, each 0700; 0 or the errno that stopped it.
int makeFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const qsizetype slash = folder.lastIndexOf('/');
        if (slash > 0) {
            if (const int above = makeFolder(folder.left(slash)))
                return above;
            if (::mkdir(folder.constData(), 0700) == 0)
                return 0;
            error = errno;
        }
    }
    if (error == EEXIST) {
        struct stat st {};
        return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    return error;
}

// C0 and C1 control characters and DEL, but for tab and line feed, as '?'.
QString shown(const QString& line) {
    QString out = line;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7f && c <= 0x9f))
            out[i] = QLatin1Char('?');
    }
    return out;
}
} // namespace

ActivityLogFile::ActivityLogFile(QString path, Trouble trouble, Limits limits)
    : path_(std::move(path)), encodedPath_(QFile::encodeName(path_)), trouble_(std::move(trouble)),
      limits_(limits) {
    limits_.files = std::max(1, limits_.files);
    limits_.cap = std::max<qint64>(1, limits_.cap);
    soon_.setSingleShot(true);
    soon_.setInterval(writeSoonMs);
    QObject::connect(&soon_, &QTimer::timeout, [this] { flush(); });
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &soon_, [this] { flush(); });
}

ActivityLogFile::~ActivityLogFile() {
    // Whoever would be told of a failure now is going too.
    trouble_ = {};
    flush();
    close();
}

QString ActivityLogFile::defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = homeFolder() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/gleanery/activity.log"));
}

QString ActivityLogFile::numbered(int n) const {
    return n == 0 ? path_ : path_ + QLatin1Char('.') + QString::number(n);
}

void ActivityLogFile::beginRun() {
    flush();
    close();
    // Opened afresh: a file moved, removed or replaced since the last run is seen as it now is.
    off_ = false;
    if (!open())
        return;
    if (size_ >= limits_.startNewAt && !rotate())
        return;
    runStarted_ = now();
    hold(QStringLiteral("==== Gleanery run started %1 ====\n").arg(runStarted_).toUtf8());
}

void ActivityLogFile::endRun() {
    if (ready())
        hold(QStringLiteral("==== run ended %1 ====\n").arg(now()).toUtf8());
    flush();
    runStarted_.clear();
}

void ActivityLogFile::write(const QString& line) {
    if (!ready())
        return;
    QByteArray bytes = shown(line).toUtf8();
    bytes += '\n';
    hold(bytes);
}

void ActivityLogFile::flush() {
    if (!held_.isEmpty())
        writeHeld();
}

bool ActivityLogFile::ready() {
    if (off_)
        return false;
    return fd_ >= 0 || open();
}

bool ActivityLogFile::open() {
    if (const int error = makeFolder(QFile::encodeName(QFileInfo(path_).path()))) {
        fail(QStringLiteral("its folder cannot be made: %1").arg(errorText(error)));
        return false;
    }
    // Non-blocking only so that a pipe planted under the name is refused, not waited on; read
    // too, for the last byte below.
    const int fd = ::open(encodedPath_.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        fail(error == ELOOP   ? QStringLiteral("it is a symbolic link, which is not followed")
             : error == ENXIO ? QStringLiteral("it is not a plain file")
                              : errorText(error));
        return false;
    }
    struct stat st {};
    QString refused;
    if (::fstat(fd, &st) != 0)
        refused = errorText(errno);
    else if (!S_ISREG(st.st_mode))
        refused = QStringLiteral("it is not a plain file");
    else if (st.st_uid != ::geteuid())
        refused = QStringLiteral("it belongs to another user");
    if (!refused.isEmpty()) {
        ::close(fd);
        fail(refused);
        return false;
    }
    // What the lines say about the user's browsing is the user's alone.
    if ((st.st_mode & 077) != 0) {
        [[maybe_unused]] const int narrowed = ::fchmod(fd, 0600);
    }
    fd_ = fd;
    size_ = st.st_size;
    // A write cut short (a full disk, a crash) left half a line; ours start on a line of their
    // own.
    char last = '\n';
    if (size_ > 0 && ::pread(fd_, &last, 1, size_ - 1) == 1 && last != '\n')
        held_ += '\n';
    return true;
}

void ActivityLogFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ActivityLogFile::hold(const QByteArray& bytes) {
    const qint64 had = size_ + held_.size();
    if (had > 0 && had + bytes.size() > limits_.cap) {
        if (!writeHeld() || !rotate())
            return;
        if (limits_.files > 1) {
            QString note =
                QStringLiteral("==== continued from %1").arg(QFileInfo(numbered(1)).fileName());
            if (!runStarted_.isEmpty())
                note += QStringLiteral(", the run started %1").arg(runStarted_);
            held_ += (note + QStringLiteral(" ====\n")).toUtf8();
        }
    }
    held_ += bytes;
    if (held_.size() >= writeAtBytes)
        writeHeld();
    else if (!soon_.isActive())
        soon_.start();
}

bool ActivityLogFile::writeHeld() {
    soon_.stop();
    const char* at = held_.constData();
    qsizetype left = held_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString error = n < 0 ? errorText(errno) : QStringLiteral("nothing was written");
            fail(error);
            return false;
        }
        at += n;
        left -= n;
        size_ += n;
    }
    held_.resize(0); // the buffer's room is kept for the next lines
    return true;
}

bool ActivityLogFile::rotate() {
    close();
    for (int n = limits_.files - 1; n >= 1; --n) {
        const QByteArray from = QFile::encodeName(numbered(n - 1));
        const QByteArray to = QFile::encodeName(numbered(n));
        if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
            const QString error = errorText(errno);
            fail(QStringLiteral("%1 cannot be renamed: %2")
                     .arg(QFileInfo(numbered(n - 1)).fileName(), error));
            return false;
        }
    }
    if (limits_.files == 1 && ::unlink(encodedPath_.constData()) != 0 && errno != ENOENT) {
        fail(QStringLiteral("it cannot be removed: %1").arg(errorText(errno)));
        return false;
    }
    return open();
}

void ActivityLogFile::fail(const QString& reason) {
    close();
    held_.clear();
    soon_.stop();
    off_ = true;
    if (trouble_)
        trouble_(QStringLiteral("The full log cannot be written to %1 (%2); it is off until the "
                                "next run.")
                     .arg(path_, reason));
}
