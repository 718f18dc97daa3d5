// Texts into and out of SQLite statements, as the archive's classes bind and read them.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

inline void bindText(sqlite3_stmt* s, int column, const std::string& text) {
    sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// NULL reads as empty.
inline std::string columnText(sqlite3_stmt* s, int column) {
    const auto* p = sqlite3_column_text(s, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
             : std::string();
}
