/*
 * Offers registry-style keys and typed values on top of hive files, choosing the file by root
 * unless HiveFile names one. OpenKey loads the hive, finds or creates the key and moves it into
 * openKey_, and reads are answered from that copy without touching the disk. A write or a delete
 * loads the file again, changes the key, saves the whole hive and only then replaces the copy.
 * Between BeginUpdate and EndUpdate writes are queued and also applied to the copy, so a batch
 * costs one load and one save.
 */
#include "registry.h"

#include "hive_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace {

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : fallback;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    // This relative last resort still gives a fixed place, since hivePath joins a relative result
    // to the start folder.
    return ".";
}

std::string configHome() {
    // Relative values are to be ignored, so a stray setting cannot move the settings about.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    return homeDirectory() + "/.config";
}

// Being noreturn, it lets callers use a pointer straight after the check that raised. The message
// carries only the value's name; the cause, where there is one, is left in lastError_ by the
// caller.
[[noreturn]] void raise(const char* what, const std::string& name) {
    throw ERegistryException(std::string(what) + " '" + name + "'");
}

// Reads the root's hive; false with the reason in `error` when it cannot be read or parsed.
bool loadFor(HKEY root, const std::string& file, Hive& hive, std::string& error) {
    bool existed = false;
    try {
        // A missing file counts as success and gives an empty hive. When loadHive throws, the
        // assignment never happens and the caller's hive stays as it was.
        hive = loadHive(file, rootKeyName(root), &existed);
        return true;
    } catch (const HiveError& e) {
        error = e.what();
        return false;
    }
}

// A key named absolutely (with a leading backslash) or below the open key, canonical.
bool resolveKey(const std::string& key, bool open, const std::string& openPath, std::string& path) {
    const bool relative = key.empty() || key.front() != '\\';
    // With software\Gleanery open, "Recent" becomes software\Gleanery\Recent, while "\Recent" is
    // taken from the root. An empty key leaves a trailing separator that normalizing drops, so it
    // names the open key itself.
    return normalizeKeyPath((relative && open && !openPath.empty()) ? openPath + "\\" + key : key,
                            path);
}

// Lowest byte first, whatever the machine's byte order: 50 gives 32 00 00 00 in hex. The braces
// build the string from four characters, so zero bytes are kept.
std::string le32(std::uint32_t n) {
    return {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
}

} // namespace

const char* rootKeyName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    }
    // Reached for a root outside the cases above, so callers always get a usable name.
    return "HKEY_CURRENT_USER";
}

std::string hivePath(HKEY root) {
    // A relative GLEANERY_REGISTRY means the folder the program started in: the directory
    // chooser moves the current directory later, and the settings must not move with it.
    static const std::filesystem::path startFolder = [] {
        // Runs once, on the first call of hivePath, so that call has to come before anything
        // changes the current directory.
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }();
    std::string machine =
        envOr("GLEANERY_REGISTRY", configHome() + "/gleanery/HKEY_LOCAL_MACHINE.reg");
    if (!machine.empty() && machine.front() != '/')
        machine = (startFolder / machine).lexically_normal().string();
    if (root == HKEY_LOCAL_MACHINE)
        return machine;
    // The other roots live beside the machine hive: with GLEANERY_REGISTRY=/tmp/a/m.reg,
    // HKEY_USERS is in /tmp/a/HKEY_USERS.reg.
    std::filesystem::path dir = std::filesystem::path(machine).parent_path();
    return (dir / (std::string(rootKeyName(root)) + ".reg")).string();
}

// Until the key is found or its creation saved, the open key's fields are left alone, so a failed
// call keeps the earlier key open. The reason for a failure is in lastError_.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    hiveUnusable_ = false;
    const bool relative = key.empty() || key.front() != '\\';
    // A relative name stays in the root of the open key, even if RootKey has been changed since;
    // an absolute one goes by RootKey.
    const HKEY root = (relative && open_) ? openRoot_ : RootKey;
    std::string path;
    if (!resolveKey(key, open_, openPath_, path)) {
        lastError_ = "invalid key name: " + key;
        return false;
    }
    Hive hive(rootKeyName(root));
    if (!loadFor(root, fileFor(root), hive, lastError_)) {
        hiveUnusable_ = true;
        // The settings in it are worth more than a fresh start: leave the file as it is, and
        // say why nothing can be read or saved.
        std::fprintf(stderr, "gleanery: the settings cannot be used: %s\n", lastError_.c_str());
        return false;
    }
    HiveKey* found = hive.find(path);
    if (!found) {
        if (!canCreate) {
            lastError_ = "no key " + std::string(rootKeyName(root)) + "\\" + path;
            return false;
        }
        found = &hive.create(path);
        try {
            // A new key is saved at once, so it exists on disk even if no value is ever written to
            // it.
            saveHive(hive, fileFor(root));
        } catch (const HiveError& e) {
            lastError_ = e.what();
            return false;
        }
    }
    open_ = true;
    openRoot_ = root;
    // Must come before takeKey, which moves the path out of the found key along with its values.
    openPath_ = found->path;
    takeKey(*found);
    lastError_.clear();
    return true;
}

void TRegistry::takeKey(HiveKey& key) {
    openKey_ = std::move(key);
}

// A set HiveFile serves whichever root is asked for.
std::string TRegistry::fileFor(HKEY root) const {
    return HiveFile.empty() ? hivePath(root) : HiveFile;
}

// Writes still queued by BeginUpdate are dropped, not saved, so EndUpdate has to come first.
void TRegistry::CloseKey() {
    updating_ = false;
    pending_.clear();
    open_ = false;
    openPath_.clear();
    openKey_ = HiveKey();
}

std::string TRegistry::CurrentPath() const {
    return open_ ? openPath_ : std::string();
}

bool TRegistry::KeyExists(const std::string& key) {
    const bool relative = key.empty() || key.front() != '\\';
    const HKEY root = (relative && open_) ? openRoot_ : RootKey;
    std::string path;
    if (!resolveKey(key, open_, openPath_, path))
        return false;
    Hive hive(rootKeyName(root));
    std::string error;
    // An unreadable hive also answers false. The reason goes to a local string, leaving lastError_
    // and the open key untouched.
    return loadFor(root, fileFor(root), hive, error) && hive.find(path) != nullptr;
}

// The pointer leads into openKey_ and is good only until that key is changed, replaced or closed.
const TRegistry::Value* TRegistry::findValue(const std::string& name) const {
    return open_ ? openKey_.findValue(name) : nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const {
    return findValue(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    const Value* v = findValue(name);
    return v ? TRegDataType(v->kind) : REG_NONE;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    if (open_)
        for (const Value& v : openKey_.values)
            names.push_back(v.name);
    return names;
}

// A missing value reads as an empty string, whereas ReadInteger raises. REG_EXPAND_SZ text is
// returned as stored, without expansion.
std::string TRegistry::ReadString(const std::string& name) const {
    const Value* v = findValue(name);
    if (!v)
        return {};
    if (v->kind != REG_SZ && v->kind != REG_EXPAND_SZ)
        raise("Invalid data type for", name);
    // Cuts at the first zero byte; with none, find gives npos and substr takes the whole data.
    return v->data.substr(0, v->data.find('\0'));
}

int TRegistry::ReadInteger(const std::string& name) const {
    const Value* v = findValue(name);
    if (!v)
        raise("Failed to get data for", name);
    if (v->kind != REG_DWORD)
        raise("Invalid data type for", name);
    if (v->data.size() != 4)
        raise("Failed to get data for", name);
    // Going through unsigned char stops a byte such as ff from being sign-extended over the higher
    // bytes. Four ff bytes thus combine to ffffffff, which is returned as -1.
    auto byte = [&](int i) { return std::uint32_t(static_cast<unsigned char>(v->data[i])); };
    return static_cast<int>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

bool TRegistry::ReadBool(const std::string& name) const {
    return ReadInteger(name) != 0;
}

void TRegistry::writeValue(const std::string& name, std::uint32_t kind, const std::string& data) {
    if (!open_) {
        lastError_ = "no key is open";
        raise("Failed to set data for", name);
    }
    // The explicit length 3 keeps the zero byte in the set; without it the view would end before
    // that character.
    if (name.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
        lastError_ = "a value name cannot hold a line break or a zero byte in a hive file";
        raise("Failed to set data for", name);
    }
    if (updating_) {
        pending_.push_back({name, kind, data});
        // Applied to the copy as well, so reads during the batch already see the new value.
        openKey_.setValue(name, kind, data);
        return;
    }
    // Read the hive afresh, so a write never undoes what another store object wrote since.
    Hive hive(rootKeyName(openRoot_));
    if (!loadFor(openRoot_, fileFor(openRoot_), hive, lastError_))
        raise("Failed to set data for", name);
    HiveKey* key = hive.find(openPath_);
    if (!key) {
        lastError_ = "the key " + std::string(rootKeyName(openRoot_)) + "\\" + openPath_ +
                     " has been removed";
        raise("Failed to set data for", name);
    }
    key->setValue(name, kind, data);
    try {
        saveHive(hive, fileFor(openRoot_));
    } catch (const HiveError& e) {
        lastError_ = e.what();
        raise("Failed to set data for", name);
    }
    // Done only after the save, so a failed write leaves the copy unchanged. It also brings in
    // values that others have written to this key.
    takeKey(*key);
    lastError_.clear();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    writeValue(name, REG_SZ, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    writeValue(name, REG_EXPAND_SZ, value);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    writeValue(name, REG_DWORD, le32(static_cast<std::uint32_t>(value)));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

// Reports failure by returning false, where writeValue raises. A value that is not in the file
// also gives false, and nothing is saved.
bool TRegistry::DeleteValue(const std::string& name) {
    if (!open_)
        return false;
    Hive hive(rootKeyName(openRoot_));
    if (!loadFor(openRoot_, fileFor(openRoot_), hive, lastError_))
        return false;
    HiveKey* key = hive.find(openPath_);
    if (!key || !key->deleteValue(name))
        return false;
    try {
        saveHive(hive, fileFor(openRoot_));
    } catch (const HiveError& e) {
        lastError_ = e.what();
        return false;
    }
    takeKey(*key);
    return true;
}

void TRegistry::BeginUpdate() {
    // Without an open key no batch starts, and the writes that follow raise as usual. Batches do
    // not nest: a second call empties the queue.
    updating_ = open_;
    pending_.clear();
}

void TRegistry::EndUpdate() {
    if (!updating_)
        return;
    // The batch is ended and its queue taken before anything can raise, so after a failure later
    // writes go straight to the file again.
    updating_ = false;
    std::vector<Value> writes = std::move(pending_);
    pending_.clear();
    if (writes.empty())
        return;
    // Stays valid through the loop below, which moves only the data out of each entry and leaves
    // the names for the error messages.
    const std::string& first = writes.front().name;
    Hive hive(rootKeyName(openRoot_));
    if (!loadFor(openRoot_, fileFor(openRoot_), hive, lastError_))
        raise("Failed to set data for", first);
    HiveKey* key = hive.find(openPath_);
    if (!key) {
        lastError_ = "the key " + std::string(rootKeyName(openRoot_)) + "\\" + openPath_ +
                     " has been removed";
        raise("Failed to set data for", first);
    }
    // Applied in the order written, so the last write of a name wins: Depth set to 2 and then 3 is
    // saved once, as 3.
    for (Value& v : writes)
        key->setValue(v.name, v.kind, std::move(v.data));
    try {
        saveHive(hive, fileFor(openRoot_));
    } catch (const HiveError& e) {
        lastError_ = e.what();
        raise("Failed to set data for", first);
    }
    takeKey(*key);
    lastError_.clear();
}
