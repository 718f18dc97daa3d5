// Feeds one input to the settings hive parser as the text of a hive file. Text that parses must
// write out and read back as the same keys and values, and write out the same text again; text
// that does not parse must end in the parser's own error. Anything else aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
