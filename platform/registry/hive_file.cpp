/*
 * Keeps a tree of registry keys and values in memory and moves it to and from a REGEDIT4 text
 * file. loadHive reads the file and hands its text to Hive::parse, which joins continued lines,
 * lets LineParser read the values and indexes the keys at the end; saveHive writes what serialize
 * returns to a temporary file and renames it over the old one. Key paths and value names are
 * matched without regard to ASCII case. Each key finds its values through a hash table of
 * positions, which has to be rebuilt whenever positions shift.
 */
#include "hive_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folds A to Z alone, whatever the locale; bytes of 0x80 and above stay as they are, so accented
// letters in names are matched exactly.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = lowerAscii(c);
    return r;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A carriage return is dropped at the end only, where a CR LF line break leaves one.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Gives -1 for a character that is no hex digit, including the zero that LineParser::peek returns
// at the end of the line.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr std::uint32_t kindSz = 1;
constexpr std::uint32_t kindDword = 4;

// Parses one logical line (continuations already joined) of the body of a hive file.
class LineParser {
public:
    // Keeps a view, not a copy: the text has to outlive the parser. The line number is the one
    // fail reports.
    LineParser(std::string_view text, size_t line) : s_(text), line_(line) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw HiveError("line " + std::to_string(line_) + ": " + why);
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }
    void skipBlanks() {
        while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Moves on only when the word matches, so value() can try one form after another from the same
    // position. pos_ never passes the end of the text, which substr needs in order not to throw.
    bool take(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // A double-quoted text in which \\ and \" stand for \ and ".
    std::string quoted() {
        if (!take("\""))
            fail("expected a double quote");
        std::string out;
        while (true) {
            if (atEnd())
                fail("text without its closing double quote");
            char c = s_[pos_++];
            if (c == '"')
                return out;
            // An escape is resolved as soon as its backslash is read, so an escaped quote does not
            // end the text: a\"b inside the quotes gives a"b.
            if (c == '\\') {
                if (atEnd())
                    fail("text without its closing double quote");
                char e = s_[pos_++];
                if (e != '\\' && e != '"')
                    fail(std::string("unknown escape \\") + e + " (write \\\\ for a backslash)");
                out += e;
            } else {
                out += c;
            }
        }
    }

    // Comma-separated bytes, each two hex digits.
    std::string hexBytes() {
        std::string out;
        skipBlanks();
        if (atEnd())
            return out;
        // After a comma another byte must follow, so "01,02" gives two bytes and "01," fails.
        while (true) {
            skipBlanks();
            int hi = hexDigit(peek());
            // The second digit is looked at only after the bounds check, since a line may end
            // after a single digit.
            if (hi < 0 || pos_ + 1 >= s_.size() || hexDigit(s_[pos_ + 1]) < 0)
                fail("expected two hex digits for each byte");
            out += char(hi * 16 + hexDigit(s_[pos_ + 1]));
            pos_ += 2;
            skipBlanks();
            if (atEnd())
                return out;
            if (!take(","))
                fail("expected a comma between bytes");
        }
    }

    void expectEnd() {
        skipBlanks();
        if (!atEnd())
            fail("unexpected text after the value");
    }

    // Reads name, "=" and data in one of four forms: quoted text, dword:, hex: or hex(kind):.
    // Whatever the form, the data ends up as raw bytes. The name "@" is stored as an empty name,
    // which serialize turns back into "@".
    HiveValue value() {
        HiveValue v;
        if (take("@"))
            v.name.clear();
        else
            v.name = quoted();
        skipBlanks();
        if (!take("="))
            fail("expected = after the value name");
        skipBlanks();
        if (peek() == '"') {
            v.kind = kindSz;
            // Stored as written, without a terminating zero byte.
            v.data = quoted();
            expectEnd();
        } else if (take("dword:")) {
            std::uint32_t n = 0;
            size_t digits = 0;
            while (!atEnd() && hexDigit(peek()) >= 0) {
                // Eight digits fill 32 bits exactly, so the limit keeps n from overflowing. Fewer
                // are fine: "dword:1f" gives 1 * 16 + 15 = 31.
                if (++digits > 8)
                    fail("a dword has at most 8 hex digits");
                n = n * 16 + std::uint32_t(hexDigit(s_[pos_++]));
            }
            if (digits == 0)
                fail("expected hex digits after dword:");
            expectEnd();
            v.kind = kindDword;
            // Lowest byte first: dword:00000100 is stored as 00 01 00 00. serialize reads the
            // bytes in the same order.
            v.data = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff),
                      char((n >> 24) & 0xff)};
        } else if (take("hex:")) {
            // hex: is the short form of kind 3; serialize writes that kind back the same way.
            v.kind = 3;
            v.data = hexBytes();
        } else if (take("hex(")) {
            std::uint32_t kind = 0;
            size_t digits = 0;
            while (!atEnd() && hexDigit(peek()) >= 0) {
                if (++digits > 8)
                    fail("a value kind has at most 8 hex digits");
                // The kind is itself in hex, so hex(10): means kind 16.
                kind = kind * 16 + std::uint32_t(hexDigit(s_[pos_++]));
            }
            if (digits == 0 || !take("):"))
                fail("expected hex(<kind>):");
            v.kind = kind;
            v.data = hexBytes();
        } else if (peek() == '-') {
            fail("value deletions (=-) are not supported in a hive");
        } else {
            fail("expected \"text\", dword:, hex: or hex(<kind>):");
        }
        return v;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    size_t line_;
};

// The inverse of LineParser::quoted: the same two characters are escaped here that it unescapes
// there.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Texts that a quoted form cannot carry on one line go out as hex(1) bytes instead.
bool quotable(std::string_view text) {
    // A line break would split the value line when the file is read back, and a zero byte has no
    // escape in the quoted form.
    for (char c : text)
        if (c == '\0' || c == '\n' || c == '\r')
            return false;
    return true;
}

void appendHex(std::string& out, std::string_view data) {
    static const char digits[] = "0123456789abcdef";
    // The list starts after the value name, so the width already used on this line counts. Without
    // an earlier line break rfind gives npos, and adding 1 wraps it to 0, the start of out.
    size_t column = out.size() - (out.rfind('\n') + 1);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            ++column;
            // A continued line starts at column 2 and grows by 3 a byte: after 24 bytes and their
            // commas it is at 74 and goes on, after 25 at 77 and it breaks. The break follows the
            // comma, so the parser finds the next byte first on the new line.
            if (column > 74) {
                out += "\\\n  ";
                column = 2;
            }
        }
        unsigned char b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        column += 2;
    }
}

// Reads errno, so it has to be called before another system call can change it.
std::string systemError(const std::string& what, const std::string& file) {
    return what + " " + file + ": " + std::strerror(errno);
}

// Serves the error text for a path that is not a regular file; the last return covers types not
// listed.
const char* fileKindName(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

// Lets a unique_ptr own a descriptor through a heap int. A value of -1 means there is nothing to
// close: that is what a failed open leaves, and what saveHive sets before it closes by hand.
struct FdCloser {
    void operator()(int* fd) const {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};

} // namespace

namespace {
// FNV-1a over the name's ASCII-lower-cased bytes, mixed.
std::uint32_t nameHash(std::string_view name) {
    // Folded like equalNoCase: names that compare equal must hash alike, or findSlot would miss
    // them.
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(lowerAscii(c));
        h *= 16777619u;
    }
    // Mixed, so that the low bits the table uses depend on every byte (names that differ
    // only in their last digit are the common case).
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}
} // namespace

// Returns the slot that holds the name or, when it is absent, the empty slot where it belongs. The
// table must not be empty, and its size is a power of two so that the mask works as a remainder.
// The search ends because grow and rebuildIndex always leave free slots.
size_t HiveKey::findSlot(std::string_view name, std::uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        // Position 0 marks a free slot, so positions are stored plus one. Comparing the hashes
        // first spares most name comparisons.
        if (slot.position == 0 ||
            (slot.hash == hash && equalNoCase(values[slot.position - 1].name, name)))
            return i;
    }
}

// Does not look for the name: the caller must know that it is absent and that a slot is free.
void HiveKey::insertSlot(std::uint32_t hash, size_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].position != 0)
        i = (i + 1) & mask;
    slots_[i] = {hash, std::uint32_t(position + 1)};
}

// Keeps the table at most three quarters full.
void HiveKey::grow() {
    // Counts the value about to be added. With 16 slots the 12th value still fits, 12 * 4 = 48
    // against 16 * 3 = 48; the 13th gives 52 and doubles the table to 32. An empty table fails the
    // test too and gets its first 16 slots.
    if ((values.size() + 1) * 4 <= slots_.size() * 3)
        return;
    size_t size = 16;
    while ((values.size() + 1) * 4 > size * 3)
        size *= 2;
    // The slot of a name depends on the mask, so a new size means placing every value again.
    slots_.assign(size, Slot{});
    for (size_t i = 0; i < values.size(); ++i)
        insertSlot(nameHash(values[i].name), i);
}

// The pointer leads into values and holds until the next setValue that adds a value, deleteValue
// or rebuildIndex.
HiveValue* HiveKey::findValue(std::string_view name) {
    if (slots_.empty())
        return nullptr;
    const Slot& slot = slots_[findSlot(name, nameHash(name))];
    return slot.position == 0 ? nullptr : &values[slot.position - 1];
}

const HiveValue* HiveKey::findValue(std::string_view name) const {
    return const_cast<HiveKey*>(this)->findValue(name);
}

// An existing value keeps its place and the spelling of its name; only kind and data change.
void HiveKey::setValue(std::string_view name, std::uint32_t kind, std::string data) {
    if (HiveValue* v = findValue(name)) {
        v->kind = kind;
        v->data = std::move(data);
        return;
    }
    // grow comes first, because it makes the free slot that insertSlot relies on. The new position
    // is values.size() as it stands before the push_back.
    grow();
    insertSlot(nameHash(name), values.size());
    values.push_back({std::string(name), kind, std::move(data)});
}

// Besides indexing, this merges values whose names differ at most in case: the first keeps its
// place and spelling, the last gives kind and data. From a=1, b=2, A=3 remain a=3, b=2.
void HiveKey::rebuildIndex() {
    // Sized for every value at once, so the table is filled once.
    size_t size = 16;
    while ((values.size() + 1) * 4 > size * 3)
        size *= 2;
    slots_.assign(size, Slot{});
    // Compacted in place: the values kept so far sit before `kept`, where findSlot looks.
    size_t kept = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t hash = nameHash(values[i].name);
        Slot& slot = slots_[findSlot(values[i].name, hash)];
        if (slot.position != 0) {
            HiveValue& first = values[slot.position - 1];
            first.kind = values[i].kind;
            first.data = std::move(values[i].data);
        } else {
            // Moving a value onto itself could empty it, hence the test.
            if (kept != i)
                values[kept] = std::move(values[i]);
            slot = {hash, std::uint32_t(kept + 1)};
            ++kept;
        }
    }
    values.resize(kept);
}

// Removing a value shifts the later ones down by one, so their stored positions are wrong until
// the index is rebuilt. The cost grows with the number of values in the key.
bool HiveKey::deleteValue(std::string_view name) {
    HiveValue* v = findValue(name);
    if (!v)
        return false;
    values.erase(values.begin() + (v - values.data()));
    rebuildIndex();
    return true;
}

// Backslashes at both ends are dropped, so "\A\B\" gives "A\B", and a path of backslashes alone
// gives the empty path of the root key. On false the result is untouched.
bool normalizeKeyPath(std::string_view path, std::string& result) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // A line break or zero byte could not be written into a key line.
    if (path.find("\\\\") != std::string_view::npos ||
        path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return false;
    result.assign(path);
    return true;
}

HiveKey* Hive::find(std::string_view path) {
    auto it = index_.find(lowered(path));
    return it == index_.end() ? nullptr : &keys_[it->second];
}

// Creating "A\B\C" first creates "A\B", which first creates "A". A key that exists is returned
// with the spelling it was first given.
HiveKey& Hive::create(std::string_view path) {
    if (HiveKey* existing = find(path))
        return *existing;
    // Parents first, so that the file lists a key after the key that holds it.
    if (size_t cut = path.rfind('\\'); cut != std::string_view::npos)
        create(path.substr(0, cut));
    // The index takes keys_.size() before the append, which is the position the new key gets.
    index_.emplace(lowered(path), keys_.size());
    keys_.emplace_back();
    keys_.back().path = std::string(path);
    return keys_.back();
}

// Reads line by line and throws HiveError at the first line it cannot take, so there is no partly
// read hive. A key that appears twice is opened again, and its values are merged at the end.
Hive Hive::parse(std::string_view text, const std::string& rootName) {
    Hive hive(rootName);
    // An editor may have put a UTF-8 byte order mark in front, which would otherwise spoil the
    // header comparison.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    HiveKey* current = nullptr;
    bool sawHeader = false;
    size_t lineNo = 0;
    size_t pos = 0;
    std::string logical;
    while (pos < text.size()) {
        // One logical line: a line ending in '\' continues on the next.
        size_t first = lineNo + 1;
        logical.clear();
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view piece = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            if (!piece.empty() && piece.back() == '\r')
                piece.remove_suffix(1);
            std::string_view stripped = trimmed(piece);
            // A hex list may be broken over lines, each but the last ending in '\'.
            bool continues =
                !stripped.empty() && stripped.back() == '\\' &&
                (!logical.empty() || (stripped.front() != '[' && stripped.front() != ';'));
            // A key line or comment that ends in a backslash is not continued, so it does not
            // swallow the next line; once a value is being joined, the start of a piece no longer
            // matters.
            if (continues) {
                stripped.remove_suffix(1);
                logical += stripped;
                continue;
            }
            logical += logical.empty() ? piece : stripped;
            break;
        }
        std::string_view line = trimmed(logical);
        if (line.empty() || line.front() == ';')
            continue;
        LineParser parser(line, first);
        // Blank lines and comments may stand before the header, since they were skipped above.
        if (!sawHeader) {
            if (line != "REGEDIT4")
                parser.fail("not a hive file (the first line must be REGEDIT4)");
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']')
                parser.fail("key line without its closing ]");
            std::string_view name = line.substr(1, line.size() - 2);
            if (!name.empty() && name.front() == '-')
                parser.fail("key deletions ([-...]) are not supported in a hive");
            std::string_view root = name.substr(0, name.find('\\'));
            if (!equalNoCase(root, rootName))
                parser.fail("key outside " + rootName + ": " + std::string(name));
            // "[ROOT]" names the root key and has an empty path; "[ROOT\]" gives an empty path as
            // well but is refused, because a key name should follow the backslash.
            std::string path;
            if (!normalizeKeyPath(name.substr(root.size()), path) ||
                (root.size() < name.size() && path.empty()))
                parser.fail("key with an empty name: " + std::string(name));
            current = &hive.create(path);
            // Room for every line up to the next key line, so a key of many values is not
            // moved about while it fills.
            const size_t from = std::min(pos, text.size());
            // from is clamped because pos stands one past the end when the last line has no line
            // break. For the last key the search gives npos, and the section runs to the end of
            // the text.
            const size_t sectionEnd = std::min(text.find("\n[", from), text.size());
            current->values.reserve(
                current->values.size() +
                size_t(std::count(text.begin() + std::ptrdiff_t(from),
                                  text.begin() + std::ptrdiff_t(sectionEnd), '\n')));
            continue;
        }
        if (!current)
            parser.fail("value before the first key");
        // Indexed once the whole file is in: a hive of many values then costs one hash
        // insertion each, into a table sized for them.
        current->values.push_back(parser.value());
    }
    // Until this loop the values are a plain list that findValue knows nothing of, and duplicates
    // still stand side by side.
    for (HiveKey& key : hive.keys_)
        key.rebuildIndex();
    return hive;
}

std::string Hive::serialize() const {
    // Sized once: a hex list takes three characters a byte and a break every 25 bytes.
    size_t estimate = 16;
    // The estimate only saves reallocations; when it is too low, out simply grows.
    for (const HiveKey& key : keys_) {
        estimate += rootName_.size() + key.path.size() + 8;
        for (const HiveValue& v : key.values)
            estimate += 2 * v.name.size() + 3 * v.data.size() + v.data.size() / 8 + 24;
    }
    std::string out;
    out.reserve(estimate);
    out += "REGEDIT4\n";
    for (const HiveKey& key : keys_) {
        out += "\n[";
        out += rootName_;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += "]\n";
        for (const HiveValue& v : key.values) {
            if (v.name.empty())
                out += '@';
            else
                appendQuoted(out, v.name);
            out += '=';
            // The form follows from kind and content, not from how the value was read: hex(1)
            // bytes that make a plain text come out quoted, and a dword whose data is not 4 bytes
            // long comes out as hex(4).
            if (v.kind == kindSz && quotable(v.data)) {
                appendQuoted(out, v.data);
            } else if (v.kind == kindDword && v.data.size() == 4) {
                // Goes through unsigned char, so that a byte of 0x80 or above is not sign-extended
                // into the higher bits.
                auto byte = [&](int i) {
                    return std::uint32_t(static_cast<unsigned char>(v.data[i]));
                };
                const std::uint32_t n = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
                static const char digits[] = "0123456789abcdef";
                // Six characters of "dword:" and eight digits fill the 14 exactly. There is no
                // terminating zero, so the buffer is appended by its size.
                char buf[14] = {'d', 'w', 'o', 'r', 'd', ':'};
                // From the highest digit down, shifts 28, 24 and so on to 0: 31 gives 0000001f.
                for (int i = 0; i < 8; ++i)
                    buf[6 + i] = digits[(n >> (28 - 4 * i)) & 15];
                out.append(buf, sizeof buf);
            } else {
                if (v.kind == 3) {
                    out += "hex:";
                } else {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "hex(%x):", v.kind);
                    out += buf;
                }
                appendHex(out, v.data);
            }
            out += '\n';
        }
    }
    return out;
}

// A missing file is no error: it gives an empty hive with *existed false. The flag turns true once
// the file has been read, and stays true when the parse then throws.
Hive loadHive(const std::string& file, const std::string& rootName, bool* existed) {
    *existed = false;
    // O_NONBLOCK so that a FIFO at the path is not waited on: the open returns at once and
    // the fstat below refuses it, with no window between a check of the path and the open.
    std::unique_ptr<int, FdCloser> fd(
        new int(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)));
    if (*fd < 0) {
        // No such file, or a folder on its way that is a file: either way there is no hive yet.
        if (errno == ENOENT || errno == ENOTDIR)
            return Hive(rootName);
        throw HiveError(systemError("cannot open", file));
    }
    struct stat st {};
    if (::fstat(*fd, &st) != 0)
        throw HiveError(systemError("cannot read", file));
    if (!S_ISREG(st.st_mode))
        throw HiveError(file + " is not a regular file (" + fileKindName(st.st_mode) + ")");
    // Checked before the reserve below, so that a huge file does not first claim its size in
    // memory.
    if (std::uintmax_t(st.st_size) > maxHiveFileSize)
        throw HiveError(file + " is larger than " + std::to_string(maxHiveFileSize >> 20) +
                        " MiB; not a settings hive");
    std::string text;
    text.reserve(size_t(st.st_size));
    char buf[65536];
    while (true) {
        // Reads until the end of the file, not up to st_size, which may be out of date by now; the
        // size limit is therefore tested again after each block.
        ssize_t n = ::read(*fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw HiveError(systemError("cannot read", file));
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
        if (text.size() > maxHiveFileSize)
            throw HiveError(file + " grew beyond the hive size limit while being read");
    }
    *existed = true;
    try {
        return Hive::parse(text, rootName);
    } catch (const HiveError& e) {
        // The parser knows line numbers but not the file, so its name is put in front here.
        throw HiveError(file + ": " + e.what());
    }
}

// The old file stays whole until the rename, so a failure before it leaves the previous hive in
// place. Errors are thrown as HiveError, and a temporary file is removed when writing, closing or
// renaming fails.
void saveHive(const Hive& hive, const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(file);
    // Write beside the file a symbolic link points at, so the link stays a link.
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    fs::path dir = target.parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec)
            throw HiveError("cannot create the folder " + dir.string() + ": " + ec.message());
        // Applies to the innermost folder alone, leaving its owner as the only one with access; a
        // failure here is ignored.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // For a new file. An existing one hands its own permission bits to its replacement below.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw HiveError(target.string() + " is not a regular file");
        // A hive marked read-only stays untouched, even for a user who could replace it.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            throw HiveError(target.string() + " is read-only");
        mode = st.st_mode & 07777;
    }
    // In the target's own folder, because rename cannot cross file systems. mkstemp fills in the
    // six X in place, so temp then holds the real name.
    std::string temp = (dir.empty() ? fs::path(".") : dir).string() + "/." +
                       target.filename().string() + ".XXXXXX";
    std::unique_ptr<int, FdCloser> fd(new int(::mkstemp(temp.data())));
    if (*fd < 0)
        throw HiveError(systemError("cannot write a temporary file beside", target.string()));
    auto failed = [&](const std::string& what) {
        // The reason is taken before the unlink, which could overwrite errno.
        std::string why = systemError(what, target.string());
        ::unlink(temp.c_str());
        return HiveError(why);
    };
    const std::string text = hive.serialize();
    size_t done = 0;
    // A write may take fewer bytes than asked, so it goes on from where the last one stopped.
    while (done < text.size()) {
        ssize_t n = ::write(*fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw failed("cannot write");
        }
        done += size_t(n);
    }
    // mkstemp creates the file for its owner alone, hence the fchmod. The fsync has to come before
    // the rename, or a crash could leave the new name on a file whose content never reached the
    // disk.
    if (::fchmod(*fd, mode) != 0 || ::fsync(*fd) != 0)
        throw failed("cannot write");
    // Closed by hand because close can still report a write error, which FdCloser would drop. The
    // descriptor is given up first, so that it is not closed twice.
    int raw = *fd;
    *fd = -1;
    if (::close(raw) != 0)
        throw failed("cannot write");
    // Replaces the target in one step: a reader opens either the old file or the complete new one.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        throw failed("cannot replace");
    // Make the rename itself durable.
    int dirFd = ::open((dir.empty() ? fs::path(".") : dir).c_str(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place here, so a folder that cannot be opened or synced is not
    // reported.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
