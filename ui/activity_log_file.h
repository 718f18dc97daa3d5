// ActivityLogFile: every line of the Log tab, appended to a file that keeps what the tab lets
// go: $XDG_STATE_HOME/gleanery/activity.log.
//
// Rotation: activity.log -> activity.log.1 -> activity.log.2 (at most `files` files; the oldest
// goes). A run that begins on a file of `startNewAt` bytes or more begins a new file, so small
// runs share one and the runs before are left whole in the numbered files; a line that would
// take the file past `cap` bytes goes to a new file first, so no file passes the cap but by a
// line longer than the cap itself. With the defaults (8 MiB, 32 MiB, 3 files) the log takes at most
// 96 MiB on disk, and the two files behind the newest hold at least 8 MiB each.
//
// The folder is made 0700 where missing; the file is made 0600, opened for appending, never
// through a symbolic link, and only if it is a plain file of this user. Writes are held in
// memory and written when 64 KiB are held, a quarter of a second after the first held line,
// when a run ends, when the application quits and when the file is closed: a crash loses
// little, a run of a million lines makes few system calls.
//
// A file that cannot be opened or written never stops the caller: `trouble` gets one line
// saying so, and the file is off (lines are dropped from it) until the next run begins, which
// tries again.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

// When the log file rotates, and how many files it keeps (see above).
struct ActivityLogLimits {
    qint64 startNewAt = qint64(8) << 20;
    qint64 cap = qint64(32) << 20;
    int files = 3; // activity.log and the numbered ones before it
};

class ActivityLogFile {
public:
    using Limits = ActivityLogLimits;
    using Trouble = std::function<void(const QString& line)>;

    explicit ActivityLogFile(QString path, Trouble trouble = {}, Limits limits = {});
    ~ActivityLogFile();
    ActivityLogFile(const ActivityLogFile&) = delete;
    ActivityLogFile& operator=(const ActivityLogFile&) = delete;

    // $XDG_STATE_HOME/gleanery/activity.log; with XDG_STATE_HOME unset, empty or not an
    // absolute path, ~/.local/state/gleanery/activity.log. Looked up each time.
    static QString defaultPath();
    const QString& path() const { return path_; }
    // The file a rotation moves the newest one to first: path + ".1", and so on.
    QString numbered(int n) const;

    // A run begins: the file is opened afresh (a failure is told), a new one begun when it
    // has grown to startNewAt, and the run's first line is ours, with the time.
    void beginRun();
    // A run ends: a line of ours with the time, and everything held is written.
    void endRun();
    // One line; a line holding line breaks stays as it is, control characters are shown as
    // '?' (the file is read in terminals, and the lines carry what sites send).
    void write(const QString& line);
    // Writes what is held.
    void flush();
    // Off since a failure, until the next run.
    bool isOff() const { return off_; }

private:
    bool ready();
    bool open();
    void close();
    void hold(const QByteArray& bytes);
    bool writeHeld();
    bool rotate();
    void fail(const QString& reason);

    QString path_;
    QByteArray encodedPath_;
    Trouble trouble_;
    Limits limits_;
    int fd_ = -1;
    qint64 size_ = 0; // of the file, without what is held
    QByteArray held_;
    QTimer soon_;
    bool off_ = false;
    QString runStarted_;
};
