// PictureArchive: what every run saved, across runs and programs. One SQLite database (WAL, so
// readers never wait; every write one short transaction taken with BEGIN IMMEDIATE, so one
// writer at a time, the others waiting up to the busy timeout), shared by the window and
// gleanery-crawl at once. For each picture saved: its address, the SHA-256 of its bytes, its
// size in bytes and pixels, when, the site, where its file is now and what became of it since.
//
// The archive never stands in a crawl's way: a file that is not a database, a database of a
// newer schema, a lock held past the busy timeout or a disk error puts it out of use for as
// long as this object lives, the reason is given once (takeProblem) and the file is left as
// it is. Every call then answers as an empty archive would.
#pragma once

#include "content_hash.h"
#include "picture_size.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What became of a picture since it was saved. Stored as these numbers: never renumber.
enum class PictureState { Incoming = 0, Transferred = 1, Trashed = 2, Deleted = 3, Undone = 4 };
// "in Incoming", "moved to Transfer", "trashed", "deleted", "undone".
const char* stateText(PictureState state);

struct ArchivedPicture {
    std::string address;
    ContentHash hash{};
    std::int64_t bytes = 0;
    PictureSize pixels;  // 0 x 0 when the header gave none
    std::int64_t when = 0; // seconds since 1970 when it was saved
    std::string site;    // scheme://host[:port] of the address; empty for a folder added
    std::string folder;  // where its file is now
    std::string name;    // its file name there
    PictureState state = PictureState::Incoming;
};

class PictureArchive {
public:
    // The schema this program writes; older ones are brought up to it when opened.
    static constexpr int kSchemaVersion = 2;

    // $XDG_DATA_HOME/gleanery/archive.sqlite3 ($HOME/.local/share when XDG_DATA_HOME is unset
    // or not absolute).
    static std::string defaultPath();

    // Opens the archive at `path`, making it (and its folder) when missing.
    explicit PictureArchive(std::string path, int busyTimeoutMs = 5000);
    ~PictureArchive();
    PictureArchive(const PictureArchive&) = delete;
    PictureArchive& operator=(const PictureArchive&) = delete;

    const std::string& path() const { return path_; }
    bool usable() const { return db_ != nullptr; }
    // Why the archive went out of use, the first time it is asked; empty after that and while
    // it is usable.
    std::optional<std::string> takeProblem();

    // Whether a picture was saved from `address` (whatever became of it since).
    bool holdsAddress(const std::string& address);
    // The picture saved earliest with these bytes, if any.
    std::optional<ArchivedPicture> findHash(const ContentHash& hash);
    // The picture whose file is now `folder`/`name`, if any (the latest saved under it).
    std::optional<ArchivedPicture> findFile(const std::string& folder, const std::string& name);
    // Records a picture saved (or found in a folder); false when the archive is out of use.
    // The records are written together, a few dozen or half a second's worth to a
    // transaction (each transaction costs a dozen system calls, more than a picture's hash):
    // flush() writes what is waiting, as do the destructor and every call but holdsAddress
    // and findHash, which also see what is waiting.
    bool add(const ArchivedPicture& picture);
    bool flush();
    // The picture at `folder`/`name` is now `state`, its file at `toFolder`/`toName` (the
    // same for a trash or a delete). False when the archive is out of use or knows no such
    // file.
    bool setState(const std::string& folder, const std::string& name, PictureState state,
                  const std::string& toFolder, const std::string& toName);

    // Pictures recorded, and SQLite's integrity_check ("ok" when sound).
    std::int64_t pictureCount();
    std::string integrityCheck();

private:
    friend class RunJournal; // writes its rows through the same connection
    class Statement;
    bool open(int busyTimeoutMs);
    bool useWal();
    bool migrate();
    bool exec(const char* sql);
    // The prepared statement for `sql`, reset; null when the archive is out of use.
    sqlite3_stmt* prepared(const char* sql);
    // Puts the archive out of use with SQLite's reason for what `doing` failed.
    void outOfUse(const std::string& doing);
    std::int64_t idOf(const char* table, const std::string& value);
    std::optional<ArchivedPicture> readRow(sqlite3_stmt* row);

    std::string path_;
    int busyTimeoutMs_ = 5000;
    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::map<std::string, std::int64_t> siteIds_, folderIds_; // read or made already
    bool insert(const ArchivedPicture& picture);
    // Writes what waits inside the transaction in progress (flush's, or the run journal's).
    bool writePending();
    std::vector<ArchivedPicture> pending_; // added, not yet written
    std::chrono::steady_clock::time_point pendingSince_;
    std::string problem_;
    bool problemTaken_ = false;
};
