/*
 * Stores pictures as rows of a SQLite database and finds them again by address, by content hash or
 * by folder and name. Opening goes in a fixed order: connect, read the schema version, switch to
 * WAL, then run the missing schema steps under the write lock. New pictures wait in pending_ until
 * flush writes them in one transaction; holdsAddress and findHash search that queue too, while
 * findFile, setState, pictureCount and integrityCheck flush first. outOfUse gives up on the
 * database by closing the connection; db_ is null from then on, which is what prepared and exec
 * test.
 */
#include "picture_archive.h"

#include <thread>

#include <chrono>
#include "sqlite_text.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {
// Each schema step brings the archive from version i to i + 1; a new version appends one.
// Addresses and hashes are looked up by a 64-bit key (the index then costs a dozen bytes a
// picture instead of the address's length); the full value is compared in the row.
const char* const kSchemaSteps[] = {
    // 0 -> 1
    "CREATE TABLE site (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE folder (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
    "CREATE TABLE picture ("
    " id INTEGER PRIMARY KEY,"
    " address TEXT NOT NULL, address_key INTEGER NOT NULL,"
    " hash BLOB NOT NULL, hash_key INTEGER NOT NULL,"
    " bytes INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " saved INTEGER NOT NULL,"
    " site INTEGER REFERENCES site(id), folder INTEGER REFERENCES folder(id),"
    " name TEXT NOT NULL, state INTEGER NOT NULL);"
    "CREATE INDEX picture_address ON picture(address_key);"
    "CREATE INDEX picture_hash ON picture(hash_key);"
    "CREATE INDEX picture_file ON picture(name);",
    // 1 -> 2: the runs that may be resumed (run_journal.h).
    "CREATE TABLE run (id INTEGER PRIMARY KEY, start TEXT NOT NULL, options TEXT NOT NULL,"
    " cookie TEXT NOT NULL DEFAULT '', finished INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE run_frame (run INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL, address TEXT NOT NULL, visit TEXT NOT NULL,"
    " level INTEGER NOT NULL, acted INTEGER NOT NULL, links_only INTEGER NOT NULL,"
    " stylesheet INTEGER NOT NULL, cut INTEGER NOT NULL, PRIMARY KEY (run, position))"
    " WITHOUT ROWID;"
    "CREATE TABLE run_visit (run INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,"
    " address TEXT NOT NULL, level INTEGER NOT NULL, cut INTEGER NOT NULL,"
    " redirects_to TEXT NOT NULL, links_kept INTEGER NOT NULL, links TEXT NOT NULL,"
    " PRIMARY KEY (run, address)) WITHOUT ROWID;"
    "CREATE TABLE run_picture (run INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,"
    " address TEXT NOT NULL, PRIMARY KEY (run, address)) WITHOUT ROWID;",
};
// migrate indexes the steps by version, from 0 to kSchemaVersion - 1, so a step added without
// raising the version, or the reverse, must not compile.
static_assert(sizeof kSchemaSteps / sizeof kSchemaSteps[0] == PictureArchive::kSchemaVersion);

// FNV-1a: stable across builds and machines, which std::hash is not promised to be.
std::int64_t keyOf(const void* data, std::size_t size) {
    // The result is stored in address_key, so a change to this arithmetic would leave existing
    // rows unfindable by address. The multiplication wraps modulo 2^64, which unsigned arithmetic
    // defines.
    std::uint64_t h = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::int64_t>(h);
}

// Packs the first eight bytes, the first one highest: 01 02 03 04 05 06 07 08 gives
// 0x0102030405060708. The bytes are already evenly spread, so no further mixing is needed. A first
// byte of 0x80 or more makes the key negative, which does no harm as keys are compared for
// equality only.
std::int64_t hashKey(const ContentHash& hash) {
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | hash[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(k);
}

// Makes `dir` and its missing parents, for the user only.
void makeFolders(const std::string& dir) {
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". The results are ignored
    // because a folder that exists already also makes mkdir fail; a real failure shows when SQLite
    // opens the file.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at == dir.size() || dir[at] == '/')
            ::mkdir(dir.substr(0, at).c_str(), 0700);
    }
}

} // namespace

const char* stateText(PictureState state) {
    switch (state) {
    case PictureState::Incoming: return "in Incoming";
    case PictureState::Transferred: return "moved to Transfer";
    case PictureState::Trashed: return "trashed";
    case PictureState::Deleted: return "deleted";
    case PictureState::Undone: return "undone";
    }
    // Reached only by a value outside the enumerators. With no default label, the compiler can
    // warn when a new state lacks its text.
    return "unknown";
}

std::string PictureArchive::defaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.local/share";
    }
    return base + "/gleanery/archive.sqlite3";
}

PictureArchive::PictureArchive(std::string path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {
    // The schema is read before anything is set: a file this program cannot use (no database,
    // a newer schema) is left exactly as it was.
    if (!open(busyTimeoutMs) || !migrate())
        return;
}

PictureArchive::~PictureArchive() {
    // The queue is written first, while the statements and the connection it needs still exist.
    flush();
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
    if (db_)
        sqlite3_close_v2(db_);
}

std::optional<std::string> PictureArchive::takeProblem() {
    if (problem_.empty() || problemTaken_)
        return std::nullopt;
    // Only the handing out is marked; problem_ itself stays, and integrityCheck still returns it.
    problemTaken_ = true;
    return problem_;
}

// Safe to call again after a failure: with db_ already null it does nothing, so the first reason
// is the one kept. The message is built before anything is finalized or closed, because
// sqlite3_errmsg needs the live connection.
void PictureArchive::outOfUse(const std::string& doing) {
    if (!db_)
        return;
    if (problem_.empty())
        problem_ = "Archive not used (" + path_ + "): " + doing + ": " + sqlite3_errmsg(db_);
    // sqlite3_close_v2 puts off the real close while statements remain, so they are finalized
    // first; the rollback and the release of locks depend on it.
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
    statements_.clear();
    // An open transaction of ours is rolled back with the connection; nothing else is written.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool PictureArchive::open(int busyTimeoutMs) {
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeFolders(path_.substr(0, slash));
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
    // PictureArchive at the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        problem_ = "Archive not used (" + path_ + "): " +
                   (db_ ? sqlite3_errmsg(db_) : "cannot open the file");
        // A failed open usually still hands back a handle, which carries the error text and must
        // be closed.
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Set before the first statement runs, since even reading the schema version can meet another
    // program's lock.
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return true;
}

bool PictureArchive::useWal() {
    // WAL: the window and gleanery-crawl read while the other writes. NORMAL: a commit is safe
    // against a killed program; only a power loss may take the last few back, never the file.
    // Another program switching a new file at the same moment keeps it from changing: SQLite
    // then answers with the old mode and no error, and two writers in the old mode can meet in
    // a deadlock that no busy timeout waits out. So the answer is read and the switch asked
    // again until the busy timeout has passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
    for (;;) {
        std::string mode;
        char* error = nullptr;
        const int rc = sqlite3_exec(
            db_, "PRAGMA journal_mode=WAL",
            [](void* out, int, char** values, char**) {
                if (values && values[0])
                    *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &mode, &error);
        sqlite3_free(error);
        if (rc == SQLITE_OK && (mode == "wal" || mode == "WAL"))
            break;
        // The time is checked after an attempt, so even a timeout of 0 tries once.
        if (std::chrono::steady_clock::now() >= until) {
            outOfUse("cannot run \"PRAGMA journal_mode=WAL\"");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Both settings belong to the connection, not the file, so they are needed at every open.
    // SQLite ignores foreign_keys inside a transaction, which is one reason useWal comes before
    // migrate's BEGIN.
    return exec("PRAGMA synchronous=NORMAL") && exec("PRAGMA foreign_keys=ON");
}

bool PictureArchive::exec(const char* sql) {
    if (!db_)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    sqlite3_free(error);
    // The statement is cut to 40 characters, as a schema step would fill the message.
    outOfUse(std::string("cannot run \"") + std::string(sql).substr(0, 40) + "\"");
    return false;
}

bool PictureArchive::migrate() {
    auto version = [this]() -> int {
        sqlite3_stmt* s = prepared("PRAGMA user_version");
        if (!s || sqlite3_step(s) != SQLITE_ROW) {
            outOfUse("cannot read its schema version");
            return -1;
        }
        const int v = sqlite3_column_int(s, 0);
        // Ends the read: the switch to WAL that follows needs the connection to have no statement
        // still running.
        sqlite3_reset(s);
        return v;
    };
    int v = version();
    if (v < 0)
        return false;
    if (v > kSchemaVersion) {
        // Set ahead of the call because outOfUse keeps a reason already present; its own would end
        // in an SQLite message, though no SQLite call has failed.
        problem_ = "Archive not used (" + path_ + "): its schema (version " + std::to_string(v) +
                   ") is newer than this program's (" + std::to_string(kSchemaVersion) + ")";
        outOfUse("");
        return false;
    }
    if (!useWal())
        return false;
    // Comes after useWal, so that a file already up to date gets its connection settings too.
    if (v == kSchemaVersion)
        return true;
    // Another program may be bringing it up at the same time: decide again under the lock.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // If the other program has finished the work, this now reads kSchemaVersion and the loop below
    // runs no step.
    v = version();
    if (v < 0)
        return false;
    // A new file reads as version 0 and runs both steps; a file at version 1 runs kSchemaSteps[1]
    // alone. The steps and user_version are in one transaction, so a failure midway leaves the old
    // schema with its old number.
    for (; v < kSchemaVersion; ++v) {
        if (!exec(kSchemaSteps[v]))
            return false;
    }
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    return exec(setVersion.c_str()) && exec("COMMIT");
}

// The cache is keyed by the pointer, not the text, so `sql` must be a string literal or something
// else that stays in place as long as the archive. A buffer reused for other SQL would get the
// earlier statement back.
sqlite3_stmt* PictureArchive::prepared(const char* sql) {
    if (!db_)
        return nullptr;
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        // Clearing matters because a reset alone keeps the old bindings.
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        outOfUse("cannot read it");
        return nullptr;
    }
    statements_.emplace(sql, s);
    return s;
}

bool PictureArchive::holdsAddress(const std::string& address) {
    for (const ArchivedPicture& p : pending_)
        if (p.address == address)
            return true;
    sqlite3_stmt* s = prepared("SELECT 1 FROM picture WHERE address_key = ? AND address = ? LIMIT 1");
    if (!s)
        return false;
    // The key narrows the search through its index; comparing the whole address settles two
    // addresses that share a key.
    sqlite3_bind_int64(s, 1, keyOf(address.data(), address.size()));
    bindText(s, 2, address);
    const int rc = sqlite3_step(s);
    // Reset at once: a statement left on a row keeps its read transaction open, which holds back
    // WAL checkpoints.
    sqlite3_reset(s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        outOfUse("cannot look up an address");
    return false;
}

// The order is fixed by readRow, which takes these columns by number, 0 to 9. LEFT JOIN keeps
// pictures whose site is null.
#define PICTURE_COLUMNS                                                                    \
    "p.address, p.hash, p.bytes, p.width, p.height, p.saved, s.name, f.path, p.name, p.state " \
    "FROM picture p LEFT JOIN site s ON s.id = p.site LEFT JOIN folder f ON f.id = p.folder "

// Steps a statement already bound, takes at most one row and leaves the statement reset. No row
// and an error both give nullopt, but only an error puts the archive out of use.
std::optional<ArchivedPicture> PictureArchive::readRow(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        if (rc != SQLITE_DONE)
            outOfUse("cannot read a picture");
        return std::nullopt;
    }
    ArchivedPicture p;
    p.address = columnText(s, 0);
    // A blob of another length is not copied, so the hash stays all zeros instead of being read
    // past its end.
    if (sqlite3_column_bytes(s, 1) == static_cast<int>(p.hash.size()))
        std::memcpy(p.hash.data(), sqlite3_column_blob(s, 1), p.hash.size());
    p.bytes = sqlite3_column_int64(s, 2);
    p.pixels = {sqlite3_column_int(s, 3), sqlite3_column_int(s, 4)};
    p.when = sqlite3_column_int64(s, 5);
    p.site = columnText(s, 6);
    p.folder = columnText(s, 7);
    p.name = columnText(s, 8);
    const int state = sqlite3_column_int(s, 9);
    // A number outside 0 to 4 reads as Incoming, so the enum holds only named values. A new state
    // needs this bound raised.
    p.state = state >= 0 && state <= 4 ? static_cast<PictureState>(state) : PictureState::Incoming;
    sqlite3_reset(s);
    return p;
}

std::optional<ArchivedPicture> PictureArchive::findHash(const ContentHash& hash) {
    sqlite3_stmt* s = prepared("SELECT " PICTURE_COLUMNS
                               "WHERE p.hash_key = ? AND p.hash = ? ORDER BY p.id LIMIT 1");
    if (!s)
        return std::nullopt;
    sqlite3_bind_int64(s, 1, hashKey(hash));
    sqlite3_bind_blob(s, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    if (std::optional<ArchivedPicture> found = readRow(s))
        return found;
    // What is waiting came after everything written.
    for (const ArchivedPicture& p : pending_)
        if (p.hash == hash)
            return p;
    return std::nullopt;
}

std::optional<ArchivedPicture> PictureArchive::findFile(const std::string& folder,
                                                        const std::string& name) {
    // The query sees written rows only, so a picture just added would be missed without this. A
    // failed flush leaves db_ null, and prepared then returns null.
    flush();
    sqlite3_stmt* s = prepared("SELECT " PICTURE_COLUMNS
                               "WHERE p.name = ? AND f.path = ? ORDER BY p.id DESC LIMIT 1");
    if (!s)
        return std::nullopt;
    bindText(s, 1, name);
    bindText(s, 2, folder);
    return readRow(s);
}

// Gives the id of a site or folder, making its row when needed, or -1 once the archive is out of
// use. A `table` other than "site" is taken as the folder table.
std::int64_t PictureArchive::idOf(const char* table, const std::string& value) {
    const bool site = std::strcmp(table, "site") == 0;
    // Rows of these two tables are never changed or removed, by any program: an id once read
    // stays right.
    auto& known = site ? siteIds_ : folderIds_;
    if (const auto it = known.find(value); it != known.end())
        return it->second;
    // The UNIQUE column makes this a no-op when the value is there already, whichever program
    // wrote it. The id is therefore read back by a SELECT, since an ignored insert yields no new
    // row id.
    sqlite3_stmt* insert = prepared(site ? "INSERT OR IGNORE INTO site(name) VALUES (?)"
                                         : "INSERT OR IGNORE INTO folder(path) VALUES (?)");
    if (!insert)
        return -1;
    bindText(insert, 1, value);
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE) {
        outOfUse(std::string("cannot record a ") + table);
        return -1;
    }
    sqlite3_stmt* select = prepared(site ? "SELECT id FROM site WHERE name = ?"
                                         : "SELECT id FROM folder WHERE path = ?");
    if (!select)
        return -1;
    bindText(select, 1, value);
    std::int64_t id = -1;
    if (sqlite3_step(select) == SQLITE_ROW)
        id = sqlite3_column_int64(select, 0);
    sqlite3_reset(select);
    // Past 1024 entries nothing more is remembered; further values still get their id from the
    // database, with two statements each time.
    if (id < 0)
        outOfUse(std::string("cannot record a ") + table);
    else if (known.size() < 1024)
        known.emplace(value, id);
    return id;
}

// True means accepted, not yet on disk. With 63 pictures waiting, the 64th writes all of them. The
// age is looked at only when another picture is added: there is no timer, so a last lone picture
// waits for a flush.
bool PictureArchive::add(const ArchivedPicture& p) {
    if (!db_)
        return false;
    constexpr std::size_t kBatch = 64;
    constexpr auto kBatchAge = std::chrono::milliseconds(500);
    const auto now = std::chrono::steady_clock::now();
    if (pending_.empty())
        pendingSince_ = now;
    pending_.push_back(p);
    if (pending_.size() >= kBatch || now - pendingSince_ >= kBatchAge)
        return flush();
    return true;
}

bool PictureArchive::flush() {
    if (pending_.empty())
        return db_ != nullptr;
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through. If a picture fails, COMMIT is not reached and outOfUse has already
    // closed the connection, which undoes the whole batch.
    return exec("BEGIN IMMEDIATE") && writePending() && exec("COMMIT");
}

// Must run inside an open transaction; otherwise each insert would commit by itself. The queue is
// emptied before the first insert, and a failed batch is not put back, as the archive is out of
// use by then.
bool PictureArchive::writePending() {
    std::vector<ArchivedPicture> waiting;
    waiting.swap(pending_);
    for (const ArchivedPicture& p : waiting)
        if (!insert(p))
            return false;
    return true;
}

bool PictureArchive::insert(const ArchivedPicture& p) {
    // Here 0 stands for no site and is stored as null below, while -1 means idOf failed. SQLite
    // numbers these rows from 1, so 0 is never a real id.
    const std::int64_t site = p.site.empty() ? 0 : idOf("site", p.site);
    const std::int64_t folder = idOf("folder", p.folder);
    sqlite3_stmt* s = site < 0 || folder < 0 ? nullptr : prepared(
        "INSERT INTO picture(address, address_key, hash, hash_key, bytes, width, height, saved,"
        " site, folder, name, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s)
        return false;
    bindText(s, 1, p.address);
    sqlite3_bind_int64(s, 2, keyOf(p.address.data(), p.address.size()));
    sqlite3_bind_blob(s, 3, p.hash.data(), static_cast<int>(p.hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, hashKey(p.hash));
    sqlite3_bind_int64(s, 5, p.bytes);
    sqlite3_bind_int(s, 6, p.pixels.width);
    sqlite3_bind_int(s, 7, p.pixels.height);
    sqlite3_bind_int64(s, 8, p.when);
    if (site > 0)
        sqlite3_bind_int64(s, 9, site);
    else
        sqlite3_bind_null(s, 9);
    sqlite3_bind_int64(s, 10, folder);
    bindText(s, 11, p.name);
    sqlite3_bind_int(s, 12, static_cast<int>(p.state));
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        outOfUse("cannot record a picture");
        return false;
    }
    return true;
}

bool PictureArchive::setState(const std::string& folder, const std::string& name,
                              PictureState state, const std::string& toFolder,
                              const std::string& toName) {
    // The flush has two uses: the UPDATE can then find a picture that was still waiting, and
    // flush's own transaction is over before this one begins, as SQLite does not nest them.
    if (!flush() || !exec("BEGIN IMMEDIATE"))
        return false;
    const std::int64_t to = idOf("folder", toFolder);
    // The inner SELECT picks the newest row under that name: with ids 4 and 9 both there, only 9
    // changes.
    sqlite3_stmt* s = to < 0 ? nullptr : prepared(
        "UPDATE picture SET state = ?, folder = ?, name = ? WHERE id = ("
        " SELECT p.id FROM picture p JOIN folder f ON f.id = p.folder"
        " WHERE p.name = ? AND f.path = ? ORDER BY p.id DESC LIMIT 1)");
    if (!s)
        return false;
    sqlite3_bind_int(s, 1, static_cast<int>(state));
    sqlite3_bind_int64(s, 2, to);
    bindText(s, 3, toName);
    bindText(s, 4, name);
    bindText(s, 5, folder);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        outOfUse("cannot record what became of a picture");
        return false;
    }
    // Read before COMMIT, because a failed COMMIT sets db_ to null. COMMIT comes first in the
    // return so that the transaction also ends when no row matched.
    const bool changed = sqlite3_changes(db_) > 0;
    return exec("COMMIT") && changed;
}

std::int64_t PictureArchive::pictureCount() {
    flush();
    sqlite3_stmt* s = prepared("SELECT count(*) FROM picture");
    if (!s)
        return 0;
    // An archive out of use and an empty one both count 0; usable() tells them apart.
    std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    return n;
}

std::string PictureArchive::integrityCheck() {
    flush();
    sqlite3_stmt* s = prepared("PRAGMA integrity_check");
    if (!s)
        return problem_;
    std::string result;
    // A sound database gives the single row "ok"; otherwise each problem found is a row, joined
    // here one to a line.
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!result.empty())
            result += '\n';
        result += columnText(s, 0);
    }
    sqlite3_reset(s);
    return result;
}
