// One root's keys and values as held in a hive file in the registry export text format:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\software\Gleanery]
//   "Depth"="2"
//   "Top"=dword:00000032
//   "Path"=hex(2):2f,74,6d,70,00
//
// Key paths and value names match without regard to ASCII letter case and keep the case they
// were created with, as the registry does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A hive that cannot be read, parsed or written; the text says where and why.
class HiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HiveValue {
    std::string name; // "" is the key's default value, written as @
    std::uint32_t kind = 0;
    std::string data; // the stored bytes
};

struct HiveKey {
    std::string path; // below the root, components joined by '\'; "" is the root itself
    std::vector<HiveValue> values; // in file order; change them only through the calls below

    HiveValue* findValue(std::string_view name);
    const HiveValue* findValue(std::string_view name) const;
    void setValue(std::string_view name, std::uint32_t kind, std::string data);
    bool deleteValue(std::string_view name);
    // Indexes values, merging values of the same name as setValue would (the later one's data
    // at the first one's place, with the first one's case).
    void rebuildIndex();

private:
    // The index: open addressing over the values by their names without case, each slot the
    // name's hash and its position + 1 (0: empty). One flat table, so that a key of hundreds
    // of thousands of values is indexed and dropped without a heap node for each.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };
    std::vector<Slot> slots_;
    size_t findSlot(std::string_view name, std::uint32_t hash) const;
    void grow();
    void insertSlot(std::uint32_t hash, size_t position);
};

class Hive {
public:
    explicit Hive(std::string rootName) : rootName_(std::move(rootName)) {}

    // Throws HiveError naming the line at fault.
    static Hive parse(std::string_view text, const std::string& rootName);
    std::string serialize() const;

    HiveKey* find(std::string_view path);
    // Finds or creates the key and every missing parent.
    HiveKey& create(std::string_view path);

    const std::vector<HiveKey>& keys() const { return keys_; }
    const std::string& rootName() const { return rootName_; }

private:
    std::string rootName_;
    std::vector<HiveKey> keys_;                     // in file order
    std::unordered_map<std::string, size_t> index_; // lower-cased path -> keys_ position
};

// Splits `path` at '\' into a canonical key path: no leading or trailing separator. Answers
// false for an empty component ("a\\b") and for a line break or zero byte in a name.
bool normalizeKeyPath(std::string_view path, std::string& result);

// Largest hive file read; a bigger one is refused rather than read into memory.
constexpr std::uintmax_t maxHiveFileSize = 16u << 20;

// Reads and parses the hive at `file`. A missing file is an empty hive with *existed false.
Hive loadHive(const std::string& file, const std::string& rootName, bool* existed);
// Replaces `file` atomically: a temporary file beside it is written, flushed, synced and
// renamed over it. A read-only hive (no write permission bit) is refused. Throws HiveError.
void saveHive(const Hive& hive, const std::string& file);
