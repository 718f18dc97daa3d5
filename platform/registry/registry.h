// TRegistry: the settings store's view of a registry, kept as one hive file per root in the
// registry export text format (REGEDIT4), so it can be read and edited by hand.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hive_file.h"

// The predefined roots. Each one is a hive file of its own (see hivePath).
enum HKEY {
    HKEY_CLASSES_ROOT,
    HKEY_CURRENT_USER,
    HKEY_LOCAL_MACHINE,
    HKEY_USERS,
    HKEY_CURRENT_CONFIG,
};

// Value kinds as the registry numbers them; the hive file keeps them.
enum TRegDataType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Every failure of a read or a write. The texts are the registry's own:
//   "Invalid data type for '<name>'", "Failed to get data for '<name>'",
//   "Failed to set data for '<name>'".
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of a root as it appears in a hive file ("HKEY_LOCAL_MACHINE").
const char* rootKeyName(HKEY root);

// Where a root's hive lives: HKEY_LOCAL_MACHINE is $GLEANERY_REGISTRY when set, else
// $XDG_CONFIG_HOME/gleanery/HKEY_LOCAL_MACHINE.reg (~/.config when XDG_CONFIG_HOME is unset).
// A relative GLEANERY_REGISTRY is taken from the folder current at the first call. The other
// roots sit in the same folder as <root name>.reg.
std::string hivePath(HKEY root);

class TRegistry {
public:
    TRegistry() = default;
    ~TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Root used by the next OpenKey; an open key stays on the root it was opened under.
    HKEY RootKey = HKEY_CURRENT_USER;
    // When not empty, the hive file used for every root in place of hivePath(root) (a copy
    // of the settings kept elsewhere).
    std::string HiveFile;

    // Opens `key` (absolute when it starts with '\', else below the open key), creating it and
    // its parents first when `canCreate` allows; a created key is written to the hive at once.
    // Never throws: false when the key is missing, cannot be created, or the hive cannot be
    // read or parsed. lastError() then says why.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // Full path of the open key without the root ("software\Gleanery"); empty when none.
    std::string CurrentPath() const;

    bool KeyExists(const std::string& key);
    bool ValueExists(const std::string& name) const;
    // Data kind of a value, REG_NONE when absent or no key is open.
    TRegDataType GetDataType(const std::string& name) const;
    std::vector<std::string> GetValueNames() const;

    // Text of a REG_SZ or REG_EXPAND_SZ value (unexpanded, up to the first zero byte);
    // "" when the value is absent or no key is open; "Invalid data type" for any other kind.
    std::string ReadString(const std::string& name) const;
    // A REG_DWORD value. "Failed to get data" when absent, no key is open or the data is not
    // four bytes; "Invalid data type" for any other kind.
    int ReadInteger(const std::string& name) const;
    // ReadInteger(name) != 0, with the same errors.
    bool ReadBool(const std::string& name) const;

    // Each write replaces the hive file atomically. "Failed to set data" when no key is open,
    // the key has gone from the hive, the hive is read-only or cannot be parsed any more, or
    // the file cannot be written.
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);
    // False when the value was absent or the hive could not be written.
    bool DeleteValue(const std::string& name);

    // Writes made between BeginUpdate and EndUpdate change the open key's values at once but
    // reach the hive only at EndUpdate, in one replacement of the file (read afresh there, so
    // what another store object wrote since is kept). EndUpdate throws "Failed to set data"
    // naming the first value written when the hive cannot be written; the writes are then
    // lost. A CloseKey before EndUpdate drops them; a DeleteValue between them goes to the
    // hive at once.
    void BeginUpdate();
    void EndUpdate();

    // Why the last OpenKey or write failed, with the hive's path ("" after a success).
    const std::string& lastError() const { return lastError_; }
    // Whether the last OpenKey failed because the hive file exists but cannot be used: not a
    // regular file, unreadable, too large or not parsable. lastError() says which.
    bool hiveUnusable() const { return hiveUnusable_; }

private:
    // Kept as the hive holds them, so an open key takes its values over without a copy.
    using Value = HiveValue;
    const Value* findValue(const std::string& name) const;
    void writeValue(const std::string& name, std::uint32_t kind, const std::string& data);
    std::string fileFor(HKEY root) const;
    // Takes over a key, values and index, from a hive about to be dropped.
    void takeKey(HiveKey& key);

    bool open_ = false;
    HKEY openRoot_ = HKEY_CURRENT_USER;
    std::string openPath_; // as stored in the hive (case kept)
    HiveKey openKey_;      // the open key's values, refreshed by every write
    std::string lastError_;
    bool hiveUnusable_ = false;
    bool updating_ = false;
    std::vector<Value> pending_; // writes held back until EndUpdate, in order
};
