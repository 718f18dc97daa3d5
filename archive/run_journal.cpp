/*
 * Keeps an unfinished run's state in SQLite rows and marks the run as taken with a file lock. A
 * run gets its id from begin or resume, and the recording calls do nothing until then. They only
 * change containers in memory and start a clock through note; due reads that clock, and flush
 * empties the containers into one transaction. The static readers judge which runs are free
 * through a descriptor of their own, so a lock held by a journal in this same process counts too.
 * Once frozen_ is set, by finish or freeze, later changes are dropped.
 */
#include "run_journal.h"

#include "picture_archive.h"
#include "sqlite_text.h"

#include <sqlite3.h>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
// How long a change may wait when no request comes to carry it.
constexpr auto kWaitAtMost = std::chrono::milliseconds(300);

// A run in progress holds the byte at its id of the file beside the archive (an open file
// description's lock: the kernel lets go of it however the program ends, kill -9 included),
// so that no other program resumes or deletes it while it runs.
int openRunLocks(const std::string& archivePath) {
    // Close-on-exec matters here: a child that inherited the descriptor would share the open file
    // description and keep the run's lock after this program ended. The result is -1 when the file
    // cannot be opened.
    return ::open((archivePath + ".runs").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// One byte per run, so locks of different runs never overlap: run 7 is offset 7, length 1. The
// byte need not exist, since a lock may lie past the file's end. The empty braces also zero l_pid,
// which the kernel demands for this kind of lock.
struct flock byteOf(std::int64_t run) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(run);
    l.l_len = 1;
    return l;
}

// Does not wait: a run held through another open file description gives false at once. Locking a
// run again through the same descriptor succeeds.
bool lockRun(int fd, std::int64_t run) {
    struct flock l = byteOf(run);
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Whether another program (or another journal of this one) holds the run.
bool runHeld(int fd, std::int64_t run) {
    // The kernel overwrites this request with a lock that stands in its way, or sets l_type to
    // F_UNLCK when there is none. A lock taken through fd itself would not show, as it does not
    // conflict with its own description.
    struct flock l = byteOf(run);
    return fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// The unfinished runs, newest first, that no one holds.
std::vector<std::int64_t> freeRuns(PictureArchive& archive, sqlite3_stmt* s) {
    // The order is the statement's own, so a caller that needs the newest first must ask for it in
    // its SQL. A null statement gives an empty list.
    std::vector<std::int64_t> ids;
    if (!s)
        return ids;
    const int fd = openRunLocks(archive.path());
    while (sqlite3_step(s) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(s, 0);
        if (!runHeld(fd, id))
            ids.push_back(id);
    }
    // Closing this descriptor leaves a journal's lock in the same process alone, because the lock
    // belongs to the other open file description. With ordinary process-wide record locks the
    // close would drop it.
    sqlite3_reset(s);
    if (fd >= 0)
        ::close(fd);
    return ids;
}
} // namespace

// Opens the lock file but holds no run yet; begin or resume takes the byte. The archive is kept by
// reference and must outlive the journal, whose destructor still writes to it.
RunJournal::RunJournal(PictureArchive& archive)
    : archive_(archive), locks_(openRunLocks(archive.path())) {}

// The last changes are written while the run is still held; closing the descriptor then lets go of
// it. A run that was not finished keeps its rows and can be found by lastUnfinished.
RunJournal::~RunJournal() {
    flush();
    if (locks_ >= 0)
        ::close(locks_);
}

// Picks the newest free id, then reads the run's row, frames, visits and pictures in turn. A
// statement that cannot be prepared gives no run at all instead of one lacking a part. The run is
// not locked here, so the caller still has to win it with resume.
std::optional<JournalRun> RunJournal::lastUnfinished(PictureArchive& archive) {
    archive.flush();
    const std::vector<std::int64_t> free = freeRuns(
        archive, archive.prepared("SELECT id FROM run WHERE finished = 0 ORDER BY id DESC"));
    if (free.empty())
        return std::nullopt;
    sqlite3_stmt* s =
        archive.prepared("SELECT id, start, options, cookie FROM run WHERE id = ?");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s, 1, free.front());
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        return std::nullopt;
    }
    JournalRun run;
    run.id = sqlite3_column_int64(s, 0);
    run.start = columnText(s, 1);
    run.options = columnText(s, 2);
    run.cookie = columnText(s, 3);
    // The texts are copied out before the reset, which ends the life of SQLite's column pointers.
    sqlite3_reset(s);

    s = archive.prepared("SELECT address, visit, level, acted, links_only, stylesheet, cut"
                         " FROM run_frame WHERE run = ? ORDER BY position");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s, 1, run.id);
    while (sqlite3_step(s) == SQLITE_ROW) {
        JournalFrame f;
        f.address = columnText(s, 0);
        f.visit = columnText(s, 1);
        f.level = sqlite3_column_int(s, 2);
        f.acted = sqlite3_column_int64(s, 3);
        f.linksOnly = sqlite3_column_int(s, 4) != 0;
        f.stylesheet = sqlite3_column_int(s, 5) != 0;
        f.cut = sqlite3_column_int(s, 6) != 0;
        run.frames.push_back(std::move(f));
    }
    sqlite3_reset(s);

    s = archive.prepared("SELECT address, level, cut, redirects_to, links_kept, links"
                         " FROM run_visit WHERE run = ?");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s, 1, run.id);
    while (sqlite3_step(s) == SQLITE_ROW) {
        JournalVisit v;
        v.address = columnText(s, 0);
        v.level = sqlite3_column_int(s, 1);
        v.cut = sqlite3_column_int(s, 2) != 0;
        v.redirectsTo = columnText(s, 3);
        v.linksKept = sqlite3_column_int(s, 4) != 0;
        v.links = columnText(s, 5);
        run.visits.push_back(std::move(v));
    }
    sqlite3_reset(s);

    s = archive.prepared("SELECT address FROM run_picture WHERE run = ?");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s, 1, run.id);
    while (sqlite3_step(s) == SQLITE_ROW)
        run.pictures.push_back(columnText(s, 0));
    sqlite3_reset(s);
    return run;
}

bool RunJournal::anyUnfinished(PictureArchive& archive) {
    return !freeRuns(archive, archive.prepared("SELECT id FROM run WHERE finished = 0")).empty();
}

// The write lock is taken at the start of the transaction, so no other program can add or delete
// runs between the reading of the list and the insert.
bool RunJournal::begin(const std::string& start, const std::string& options) {
    if (!archive_.flush() || !archive_.exec("BEGIN IMMEDIATE"))
        return false;
    // What ended normally is gone already; of the runs cut short that no program is walking,
    // only the newest may still be resumed.
    const std::vector<std::int64_t> free = freeRuns(
        archive_, archive_.prepared("SELECT id FROM run WHERE finished = 0 ORDER BY id DESC"));
    // Starts at 1 to spare the newest free run. With runs 9, 7 and 4 unfinished and 7 held
    // elsewhere, the list is 9, 4: only 4 is deleted, 9 can still be resumed and 7 is left to its
    // holder.
    for (std::size_t at = 1; at < free.size(); ++at) {
        sqlite3_stmt* drop = archive_.prepared("DELETE FROM run WHERE id = ?");
        if (!drop)
            return false;
        sqlite3_bind_int64(drop, 1, free[at]);
        const int rc = sqlite3_step(drop);
        sqlite3_reset(drop);
        if (rc != SQLITE_DONE) {
            archive_.outOfUse("cannot record a run");
            return false;
        }
    }
    sqlite3_stmt* s = archive_.prepared("INSERT INTO run(start, options) VALUES (?, ?)");
    if (!s)
        return false;
    bindText(s, 1, start);
    bindText(s, 2, options);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        archive_.outOfUse("cannot record a run");
        return false;
    }
    // Read before any other insert on this connection, which would change it. A positive id is
    // what makes active() true.
    run_ = sqlite3_last_insert_rowid(archive_.db_);
    // Held before the transaction ends, so no other program sees it free.
    lockRun(locks_, run_);
    return archive_.exec("COMMIT");
}

bool RunJournal::resume(std::int64_t run) {
    // Another program may have taken it since it was read.
    if (!archive_.usable() || (locks_ >= 0 && !lockRun(locks_, run)))
        return false;
    run_ = run;
    return true;
}

// Only the first waiting change sets the time. Were it renewed by each change, a steady stream
// could put off the write for ever; with changes at 0, 200 and 290 ms, the write is due at 300.
void RunJournal::note() {
    if (!waiting_) {
        waiting_ = true;
        waitingSince_ = std::chrono::steady_clock::now();
    }
}

void RunJournal::setFrames(const std::vector<JournalFrame>& frames) {
    if (!active() || frozen_)
        return;
    // Every row of the run's frames is written anew: the positions past the new top go.
    frames_.clear();
    for (std::size_t at = 0; at < frames.size(); ++at)
        frames_[at] = frames[at];
    // Tells flush to delete the run's stored frames before it inserts these, since the map alone
    // cannot show which old positions are gone.
    replaceFrames_ = true;
    note();
}

void RunJournal::frame(std::size_t position, const JournalFrame& frame) {
    if (!active() || frozen_)
        return;
    frames_[position] = frame;
    note();
}

void RunJournal::closeFrame(std::size_t position) {
    if (!active() || frozen_)
        return;
    // An empty entry is a mark for flush to delete the row. Erasing the entry would leave a row
    // written earlier in place.
    frames_[position] = std::nullopt;
    note();
}

void RunJournal::visit(const JournalVisit& visit) {
    if (!active() || frozen_)
        return;
    // A later visit to the same address replaces the one waiting, so flush writes only its last
    // state.
    visits_[visit.address] = visit;
    note();
}

void RunJournal::picture(const std::string& address) {
    if (!active() || frozen_)
        return;
    pictures_.push_back(address);
    note();
}

void RunJournal::cookie(const std::string& cookie) {
    if (!active() || frozen_)
        return;
    cookie_ = cookie;
    note();
}

// With nothing waiting even a request makes no write due, which spares an empty transaction.
bool RunJournal::due(bool requested) const {
    if (!waiting_)
        return false;
    return requested || std::chrono::steady_clock::now() - waitingSince_ >= kWaitAtMost;
}

bool RunJournal::flush() {
    if (!active() || frozen_ || !waiting_)
        return archive_.usable();
    // The waiting changes are taken out before the first write, so a failed flush does not keep
    // them for another try.
    waiting_ = false;
    const auto frames = std::exchange(frames_, {});
    const auto visits = std::exchange(visits_, {});
    const auto pictures = std::exchange(pictures_, {});
    const auto cookie = std::exchange(cookie_, std::nullopt);
    const bool replace = std::exchange(replaceFrames_, false);
    // The pictures saved are in the archive no later than the run says it went past them:
    // in the same transaction.
    if (!archive_.exec("BEGIN IMMEDIATE") || !archive_.writePending())
        return false;
    // Runs a bound statement that returns no rows. A null statement counts as an error, so the
    // callers guard only their binds. The reset comes before the result is judged, because a
    // statement must be reset before it can be bound again.
    auto step = [this](sqlite3_stmt* s, const char* doing) {
        const int rc = s ? sqlite3_step(s) : SQLITE_ERROR;
        if (s)
            sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            archive_.outOfUse(doing);
            return false;
        }
        return true;
    };
    if (replace) {
        sqlite3_stmt* s = archive_.prepared("DELETE FROM run_frame WHERE run = ?");
        if (s)
            sqlite3_bind_int64(s, 1, run_);
        if (!step(s, "cannot record a run's pages"))
            return false;
    }
    // Positions come in ascending order, so a close deletes the rows from its position up before a
    // higher frame is inserted. If frames 3 and 2 close and a new one opens at 2, the map holds a
    // frame at 2 and a mark at 3: row 2 is replaced and the rows from 3 on go.
    for (const auto& [position, frame] : frames) {
        sqlite3_stmt* s = nullptr;
        if (!frame) {
            s = archive_.prepared("DELETE FROM run_frame WHERE run = ? AND position >= ?");
            if (s) {
                sqlite3_bind_int64(s, 1, run_);
                sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(position));
            }
        } else {
            s = archive_.prepared(
                "INSERT OR REPLACE INTO run_frame(run, position, address, visit, level, acted,"
                " links_only, stylesheet, cut) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (s) {
                sqlite3_bind_int64(s, 1, run_);
                sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(position));
                bindText(s, 3, frame->address);
                bindText(s, 4, frame->visit);
                sqlite3_bind_int(s, 5, frame->level);
                sqlite3_bind_int64(s, 6, frame->acted);
                sqlite3_bind_int(s, 7, frame->linksOnly);
                sqlite3_bind_int(s, 8, frame->stylesheet);
                sqlite3_bind_int(s, 9, frame->cut);
            }
        }
        if (!step(s, "cannot record a run's pages"))
            return false;
    }
    for (const auto& [address, v] : visits) {
        sqlite3_stmt* s = archive_.prepared(
            "INSERT OR REPLACE INTO run_visit(run, address, level, cut, redirects_to,"
            " links_kept, links) VALUES (?, ?, ?, ?, ?, ?, ?)");
        if (s) {
            sqlite3_bind_int64(s, 1, run_);
            bindText(s, 2, v.address);
            sqlite3_bind_int(s, 3, v.level);
            sqlite3_bind_int(s, 4, v.cut);
            bindText(s, 5, v.redirectsTo);
            sqlite3_bind_int(s, 6, v.linksKept);
            bindText(s, 7, v.links);
        }
        if (!step(s, "cannot record a run's visited pages"))
            return false;
    }
    for (const std::string& address : pictures) {
        sqlite3_stmt* s =
            archive_.prepared("INSERT OR IGNORE INTO run_picture(run, address) VALUES (?, ?)");
        if (s) {
            sqlite3_bind_int64(s, 1, run_);
            bindText(s, 2, address);
        }
        if (!step(s, "cannot record a run's pictures"))
            return false;
    }
    if (cookie) {
        sqlite3_stmt* s = archive_.prepared("UPDATE run SET cookie = ? WHERE id = ?");
        if (s) {
            bindText(s, 1, *cookie);
            sqlite3_bind_int64(s, 2, run_);
        }
        if (!step(s, "cannot record a run"))
            return false;
    }
    return archive_.exec("COMMIT");
}

bool RunJournal::finish() {
    if (!active() || frozen_)
        return archive_.usable();
    // Emptied and frozen before the delete, so that the destructor's flush cannot write rows for a
    // run that is gone. The byte stays locked until the journal is destroyed.
    frames_.clear();
    visits_.clear();
    pictures_.clear();
    cookie_.reset();
    waiting_ = false;
    frozen_ = true;
    if (!archive_.flush() || !archive_.exec("BEGIN IMMEDIATE"))
        return false;
    sqlite3_stmt* s = archive_.prepared("DELETE FROM run WHERE id = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, run_);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        archive_.outOfUse("cannot record a run's end");
        return false;
    }
    return archive_.exec("COMMIT");
}
