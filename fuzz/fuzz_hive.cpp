// Feeds one input to the settings hive parser as the text of a hive file. Text that parses must
// write out and read back as the same keys and values, and write out the same text again; text
// that does not parse must end in the parser's own error. Values deleted and set again through
// the registry's calls must keep the rest in order and found. Anything else aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hive_file.h"

namespace {

const std::string rootName = "HKEY_LOCAL_MACHINE";

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_hive: %s\n", what);
    std::abort();
}

// Every key and value is found again through the lookup indexes, by its own name in any case.
void checkIndexes(Hive& hive) {
    for (const HiveKey& key : hive.keys()) {
        if (hive.find(key.path) != &key)
            fault("a key is not found by its path");
        for (const HiveValue& value : key.values)
            if (key.findValue(value.name) != &value)
                fault("a value is not found by its name");
    }
}

bool sameKeys(const Hive& a, const Hive& b) {
    if (a.keys().size() != b.keys().size())
        return false;
    for (size_t k = 0; k < a.keys().size(); ++k) {
        const HiveKey& x = a.keys()[k];
        const HiveKey& y = b.keys()[k];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            const HiveValue& p = x.values[v];
            const HiveValue& q = y.values[v];
            if (p.name != q.name || p.kind != q.kind || p.data != q.data)
                return false;
        }
    }
    return true;
}

// Key paths as the parser must leave them: canonical, each key after the key that holds it.
void checkPaths(Hive& hive) {
    for (std::size_t k = 0; k < hive.keys().size(); ++k) {
        const std::string& path = hive.keys()[k].path;
        std::string canonical;
        if (!normalizeKeyPath(path, canonical) || canonical != path)
            fault("a key path is not canonical");
        const std::size_t cut = path.rfind('\\');
        if (cut != std::string::npos) {
            const HiveKey* parent = hive.find(path.substr(0, cut));
            if (parent == nullptr || parent >= &hive.keys()[k])
                fault("a key comes before the key that holds it");
        }
    }
}

std::string flippedCase(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Changes through the calls the registry makes: every other value deleted and every kept one
// set again, both by their names in the other letter case. What is left must be the kept
// values in their order, with their first names, still found, and write out and read back.
void checkEdits(const Hive& parsed) {
    Hive edited = parsed;
    for (std::size_t k = 0; k < edited.keys().size(); ++k) {
        HiveKey& key = *edited.find(parsed.keys()[k].path);
        const std::vector<HiveValue>& before = parsed.keys()[k].values;
        for (std::size_t v = 0; v < before.size(); v += 2)
            if (!key.deleteValue(flippedCase(before[v].name)))
                fault("a value is not deleted by its name");
        for (std::size_t v = 1; v < before.size(); v += 2)
            key.setValue(flippedCase(before[v].name), before[v].kind ^ 1u, before[v].data);
        if (key.values.size() != before.size() / 2)
            fault("deleting values keeps the wrong number");
        for (std::size_t v = 0; v < key.values.size(); ++v) {
            const HiveValue& kept = before[2 * v + 1];
            if (key.values[v].name != kept.name || key.values[v].kind != (kept.kind ^ 1u) ||
                key.values[v].data != kept.data)
                fault("setting a value again moved or renamed it");
        }
    }
    checkIndexes(edited);
    const std::string written = edited.serialize();
    Hive again(rootName);
    try {
        again = Hive::parse(written, rootName);
    } catch (const HiveError& e) {
        std::fprintf(stderr, "%s\n--- written ---\n%s\n", e.what(), written.c_str());
        fault("an edited hive does not parse");
    }
    if (!sameKeys(edited, again))
        fault("an edited hive reads back different keys or values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Hive first(rootName);
    try {
        first = Hive::parse(text, rootName);
    } catch (const HiveError& e) {
        if (std::string_view(e.what()).substr(0, 5) != "line ")
            fault("a parse error does not name its line");
        return 0;
    }
    checkIndexes(first);
    checkPaths(first);
    checkEdits(first);
    const std::string written = first.serialize();
    Hive second(rootName);
    try {
        second = Hive::parse(written, rootName);
    } catch (const HiveError& e) {
        std::fprintf(stderr, "%s\n--- written ---\n%s\n", e.what(), written.c_str());
        fault("a written hive does not parse");
    }
    checkIndexes(second);
    if (!sameKeys(first, second))
        fault("a written hive reads back different keys or values");
    if (second.serialize() != written)
        fault("a written hive does not write out the same text again");
    return 0;
}
