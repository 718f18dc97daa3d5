// SQL run on a connection of its own to an archive's file, as another program would.
#pragma once

#include <sqlite3.h>

#include <string>

// SQLite's result code.
inline int runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}
