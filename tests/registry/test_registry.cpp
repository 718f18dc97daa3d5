// TRegistry against real hive files in a scratch folder, pointed at by GLEANERY_REGISTRY.
#include "hive_file.h"
#include "hive_lock.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The leading backslash makes the path start at the root key. Without one, OpenKey goes on from
// the key already open, and CurrentPath gives the path back without that first backslash.
const std::string key = "\\software\\Gleanery";

// Binary mode keeps \r\n and zero bytes as they are, so tests can compare a hive byte for byte. A
// file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes in place, so an existing file keeps its inode and mode, unlike a write
// through TRegistry. The parent folder must already exist, and a failed write is not reported
// here.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The message of the ERegistryException that `fn` throws, or "" when it throws none.
template <class F> std::string registryError(F&& fn) {
    try {
        fn();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    // An empty answer differs from each message the tests expect, so a call that wrongly succeeds
    // fails its comparison. Exceptions of other types are not caught and fail the test by
    // themselves.
    return "";
}

// Gives each test its own scratch folder and points GLEANERY_REGISTRY at a hive in it. The
// variable belongs to the whole process, so TRegistry objects made in a test share that one file
// unless the test sets the variable again.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char pattern[] = "/tmp/gleanery-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The folder "sub" is named but not made: a test that starts with OpenKey(key, true) also
        // shows that the missing folder gets created. Tests that need the folder beforehand make
        // it themselves or call writeHive.
        hive = dir / "sub" / "HKEY_LOCAL_MACHINE.reg";
        ::setenv("GLEANERY_REGISTRY", hive.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("GLEANERY_REGISTRY");
        std::error_code ec;
        // Owner rights are added back first, since a folder without them could not be emptied.
        // Both calls take an error_code, so a failed cleanup does not throw out of TearDown.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    void writeHive(const std::string& body) {
        fs::create_directories(hive.parent_path());
        writeFile(hive, body);
    }

    fs::path dir;
    fs::path hive;
};

TEST_F(RegistryTest, FirstOpenCreatesTheKeyAndItsHive) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, true)) << reg.lastError();
    EXPECT_EQ(reg.CurrentPath(), "software\\Gleanery");
    // Each missing level gets a section of its own, parent first, with a blank line between them.
    // The comparison is exact, so any change to the layout of a new hive shows up here.
    EXPECT_EQ(readFile(hive), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software]\n\n"
                              "[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n");
    // A missing text reads as "", but a missing integer or bool throws. Callers that want a
    // default for a number have to ask ValueExists first or catch the exception.
    EXPECT_EQ(reg.ReadString("Incoming"), "");
    EXPECT_EQ(registryError([&] { reg.ReadInteger("Top"); }), "Failed to get data for 'Top'");
    EXPECT_EQ(registryError([&] { reg.ReadBool("UseProxy"); }),
              "Failed to get data for 'UseProxy'");
    EXPECT_FALSE(reg.ValueExists("Top"));

    // An empty file, or one of blank lines, is an empty hive too.
    for (const char* empty : {"", "\n\r\n  \n"}) {
        writeFile(hive, empty);
        TRegistry fresh;
        fresh.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_TRUE(fresh.OpenKey(key, true)) << fresh.lastError();
        // Searching backwards from position 0 can match at position 0 and nowhere else, so this
        // asks whether the file starts with the header.
        EXPECT_EQ(readFile(hive).rfind("REGEDIT4\n", 0), 0u);
    }

    // Without leave to create, a missing key stays missing and no hive appears.
    fs::remove(hive);
    TRegistry other;
    other.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(other.OpenKey(key, false));
    EXPECT_FALSE(fs::exists(hive));
}

// One object writes and goes out of scope before a second one reads, so whatever the second finds
// must have come through the file.
TEST_F(RegistryTest, ValuesKeepTheirKindAndTextAcrossStoreObjects) {
    struct Text {
        const char* name;
        std::string value;
    };
    // The texts cover what quoting has to survive: quotes and backslashes, bytes above 0x7F, line
    // breaks and an inner zero. "Zero" needs its explicit length of 12 (6 + 1 + 5), or the string
    // would be cut at the zero when it is built.
    const Text texts[] = {
        {"Depth", "2"},
        {"Incoming", "/home/ann/My Pictures"},
        {"Quotes", "c:\\dir \"q\"\\"},
        {"Empty", ""},
        {"Accents", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"Lines", "one\ntwo\r\n"},
        {"Zero", std::string("before\0after", 12)},
    };
    // The ends of the int range and -1 show that the sign survives storage as an unsigned dword:
    // -1 is written as ffffffff and must come back as -1.
    const int numbers[] = {0, 50, -1, INT_MIN, INT_MAX};
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(key, true));
        for (const Text& t : texts)
            reg.WriteString(t.name, t.value);
        for (int n : numbers)
            reg.WriteInteger("N" + std::to_string(n), n);
        reg.WriteBool("On", true);
        reg.WriteBool("Off", false);
        reg.WriteExpandString("Expand", "$HOME/x");
        reg.CloseKey();
    }
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, false));
    // For "Zero" find answers 6, so "before" is expected. For the other texts it answers npos and
    // substr keeps the whole text.
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(reg.GetDataType(t.name), REG_SZ);
        // A text ends at its first zero byte.
        EXPECT_EQ(reg.ReadString(t.name), t.value.substr(0, t.value.find('\0')));
        // "Depth" holds the digits "2" and is refused all the same: the stored kind decides, and
        // text is not converted to a number.
        EXPECT_EQ(registryError([&] { reg.ReadInteger(t.name); }),
                  std::string("Invalid data type for '") + t.name + "'");
    }
    for (int n : numbers) {
        const std::string name = "N" + std::to_string(n);
        EXPECT_EQ(reg.GetDataType(name), REG_DWORD);
        EXPECT_EQ(reg.ReadInteger(name), n);
        EXPECT_EQ(registryError([&] { reg.ReadString(name); }),
                  "Invalid data type for '" + name + "'");
    }
    EXPECT_TRUE(reg.ReadBool("On"));
    EXPECT_FALSE(reg.ReadBool("Off"));
    EXPECT_EQ(reg.GetDataType("Expand"), REG_EXPAND_SZ);
    EXPECT_EQ(reg.ReadString("Expand"), "$HOME/x"); // never expanded

    // The file reads as the export format a person would edit.
    const std::string text = readFile(hive);
    // 50 is 0x32, hence dword:00000032. A text with line breaks cannot stand inside one quoted
    // line, so "one\ntwo\r\n" is spelled as hex(1) bytes, and GetDataType above still answers
    // REG_SZ for it.
    for (const char* line :
         {"\"Depth\"=\"2\"\n", "\"Quotes\"=\"c:\\\\dir \\\"q\\\"\\\\\"\n", "\"Empty\"=\"\"\n",
          "\"N50\"=dword:00000032\n", "\"N-1\"=dword:ffffffff\n", "\"On\"=dword:00000001\n",
          "\"Lines\"=hex(1):6f,6e,65,0a,74,77,6f,0d,0a\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST_F(RegistryTest, HandWrittenHiveIsReadWithEveryValueKind) {
    // Covers what an editor may leave behind: a byte order mark, \r\n line ends, a comment line,
    // other letter case and a hex list continued by a backslash. The two lines of "Path" join to
    // 2f 74 6d 70 2f 78 00, which is "/tmp/x" and its closing zero.
    writeHive("\xEF\xBB\xBFREGEDIT4\r\n"
              "; written by hand\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\GLEANERY]\r\n"
              "\"Depth\"=dword:00000003\r\n"
              "\"Top\"=\"50\"\r\n"
              "\"Flag\"=dword:5\r\n"
              "\"Big\"=dword:FFFFFFFE\r\n"
              "\"Path\"=hex(2):2f,74,6d,70,2f,\\\r\n"
              "  78,00\r\n"
              "\"Wide\"=hex(1):61,62,00,63\r\n"
              "\"Blob\"=hex:01,02\r\n"
              "\"Short\"=hex(4):01,02,03\r\n"
              "\"Multi\"=hex(7):61,00,00\r\n"
              "@=\"default\"\r\n");
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, false)) << reg.lastError();
    EXPECT_EQ(reg.ReadString("path"), "/tmp/x"); // names match whatever their case
    // The bytes are 61 62 00 63; the text stops at the zero, so the 'c' after it is not returned.
    EXPECT_EQ(reg.ReadString("Wide"), "ab");
    EXPECT_EQ(reg.ReadString(""), "default");
    // FFFFFFFE read as a signed 32-bit number is -2.
    EXPECT_EQ(reg.ReadInteger("Big"), -2);
    // The stored number is 5: any nonzero dword tested here counts as true, not just the 1 that
    // WriteBool stores.
    EXPECT_TRUE(reg.ReadBool("Flag"));

    struct Case {
        const char* name;
        bool asText;
        const char* error;
    };
    // Two kinds of failure are kept apart. A value of another kind gives "Invalid data type",
    // while "Short" has the dword kind, 4, but three bytes instead of four, so it fails like a
    // missing value with "Failed to get data".
    const Case cases[] = {
        {"Depth", true, "Invalid data type for 'Depth'"},
        {"Top", false, "Invalid data type for 'Top'"},
        {"Blob", true, "Invalid data type for 'Blob'"},
        {"Blob", false, "Invalid data type for 'Blob'"},
        {"Multi", true, "Invalid data type for 'Multi'"},
        {"Short", false, "Failed to get data for 'Short'"},
        {"Missing", false, "Failed to get data for 'Missing'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registryError([&] {
                      if (c.asText)
                          reg.ReadString(c.name);
                      else
                          reg.ReadInteger(c.name);
                  }),
                  c.error);
    }

    // A write keeps the values it does not touch, their kinds and the key's case.
    reg.WriteInteger("Top", 7);
    const std::string text = readFile(hive);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\GLEANERY]\n"), std::string::npos);
    // "Top" was the text "50" before: a write replaces the kind along with the data.
    EXPECT_NE(text.find("\"Top\"=dword:00000007\n"), std::string::npos);
    // The list that was continued over two lines comes back on one, with the same bytes. Layout
    // may change on a rewrite, but the data may not.
    EXPECT_NE(text.find("\"Path\"=hex(2):2f,74,6d,70,2f,78,00\n"), std::string::npos);
    // Three bytes do not fit the dword: spelling, so the value has to go out as raw hex(4) or the
    // write of "Top" would alter it.
    EXPECT_NE(text.find("\"Short\"=hex(4):01,02,03\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
}

TEST_F(RegistryTest, UnparsableHiveIsReportedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::string body;
        const char* error;
    };
    const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n";
    // The bodies are C++ literals: "c:\\temp" puts a single backslash and a 't' in the file, an
    // escape the format does not know. The expected errors are leading parts of the message,
    // matched with find.
    const Case cases[] = {
        {"no header", "[HKEY_LOCAL_MACHINE\\software\\Gleanery]\n", "line 1: not a hive file"},
        {"other header", "Windows Registry Editor Version 5.00\n", "line 1: not a hive file"},
        {"bad escape", head + "\"Incoming\"=\"c:\\temp\"\n", "line 4: unknown escape"},
        {"open quote", head + "\"Depth\"=\"2\n", "line 4: text without its closing"},
        {"value first", "REGEDIT4\n\"Depth\"=\"2\"\n", "line 2: value before the first key"},
        {"other root", "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n", "line 2: key outside"},
        {"dword digits", head + "\"Top\"=dword:123456789\n", "line 4: a dword has at most"},
        {"dword junk", head + "\"Top\"=dword:12zz\n", "line 4: unexpected text"},
        {"hex byte", head + "\"B\"=hex:1,02\n", "line 4: expected two hex digits"},
        {"deletion", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\software]\n", "line 2: key deletions"},
        {"value deletion", head + "\"Top\"=-\n", "line 4: value deletions"},
        {"empty key name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\\\\b]\n", "line 2: key with an"},
        {"no bracket", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\n", "line 2: key line without"},
        {"no equals", head + "\"Top\" dword:1\n", "line 4: expected = after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeHive(c.body);
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ::testing::internal::CaptureStderr();
        // Leave to create must not turn a damaged hive into a fresh one, which would wipe the
        // user's settings. That is why the open is tried with true.
        EXPECT_FALSE(reg.OpenKey(key, true));
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(reg.lastError().find(hive.string()), std::string::npos) << reg.lastError();
        EXPECT_NE(reg.lastError().find(c.error), std::string::npos) << reg.lastError();
        // The same text goes to stderr, so the reason is seen even when the caller does not ask
        // for lastError.
        EXPECT_NE(printed.find(reg.lastError()), std::string::npos) << printed;
        // Nothing can be written into it either, so the settings in it survive.
        EXPECT_EQ(registryError([&] { reg.WriteString("Depth", "3"); }),
                  "Failed to set data for 'Depth'");
        EXPECT_EQ(readFile(hive), c.body);
    }
}

// Covers an object that has not opened a key yet and one whose key was closed again; both must
// behave alike.
TEST_F(RegistryTest, WithNoKeyOpenReadsAreAbsentAndWritesRefused) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_EQ(reg.ReadString("Incoming"), "");
    EXPECT_EQ(registryError([&] { reg.ReadInteger("Top"); }), "Failed to get data for 'Top'");
    EXPECT_EQ(registryError([&] { reg.WriteInteger("Top", 50); }), "Failed to set data for 'Top'");
    EXPECT_EQ(registryError([&] { reg.WriteString("Incoming", "x"); }),
              "Failed to set data for 'Incoming'");
    EXPECT_FALSE(fs::exists(hive));

    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("Depth", "2");
    reg.CloseKey();
    // The value is still in the file, as the last check shows. It reads as absent because no key
    // is open, not because it was lost.
    EXPECT_EQ(reg.ReadString("Depth"), "");
    EXPECT_EQ(registryError([&] { reg.WriteString("Depth", "3"); }),
              "Failed to set data for 'Depth'");
    EXPECT_NE(readFile(hive).find("\"Depth\"=\"2\""), std::string::npos);
}

TEST_F(RegistryTest, WritesThatCannotBeMadeAreRefused) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("Depth", "2");
    const std::string before = readFile(hive);

    // A read-only hive stays as it is, even for a user allowed to replace it.
    fs::permissions(hive, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    // Renaming a new file over the hive needs rights on the folder, not on the file, so the rename
    // alone would get past the missing write permission. The refusal has to come from a check of
    // the file's mode.
    EXPECT_EQ(registryError([&] { reg.WriteInteger("Top", 50); }), "Failed to set data for 'Top'");
    EXPECT_NE(reg.lastError().find("read-only"), std::string::npos) << reg.lastError();
    EXPECT_EQ(readFile(hive), before);
    fs::permissions(hive, fs::perms::owner_write, fs::perm_options::add);

    // The key removed by someone else while it is open: the write fails, nothing comes back.
    writeFile(hive, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software]\n");
    // The write works on the file as it is now, not on what was read at OpenKey. It does not
    // create the missing key again, so a deletion made elsewhere stands.
    EXPECT_EQ(registryError([&] { reg.WriteString("Depth", "3"); }),
              "Failed to set data for 'Depth'");
    EXPECT_EQ(readFile(hive), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software]\n");

    // A hive whose folder cannot be made: the key cannot be created, so it cannot be opened.
    writeFile(dir / "file", "x");
    ::setenv("GLEANERY_REGISTRY", (dir / "file" / "hive.reg").c_str(), 1);
    // The parent of this hive path is the regular file "file", so no folder can be made there,
    // whatever rights the user has.
    TRegistry blocked;
    blocked.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(blocked.OpenKey(key, true));
    EXPECT_NE(blocked.lastError().find("cannot create the folder"), std::string::npos)
        << blocked.lastError();
}

TEST_F(RegistryTest, WritesReplaceTheFileWholeAndMergeWithOtherWriters) {
    TRegistry first;
    TRegistry second;
    first.RootKey = second.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(first.OpenKey(key, true));
    ASSERT_TRUE(second.OpenKey(key, false));
    fs::permissions(hive, fs::perms(0640), fs::perm_options::replace);
    // The inode is noted before the write so that the next stat can tell a replaced file from one
    // overwritten in place.
    const ino_t inode = fs::exists(hive) ? [&] {
        struct stat st {};
        ::stat(hive.c_str(), &st);
        return st.st_ino;
    }()
                                         : 0;

    first.WriteString("Incoming", "/a");
    {
        // Checked after one write only: later writes may reuse the inode freed by this one.
        struct stat st {};
        ASSERT_EQ(::stat(hive.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, inode); // a new file renamed over the old one
    }
    // This object opened the key before "Incoming" was written. Its write must still keep "/a", so
    // each write has to start from the current file and change its own value there.
    second.WriteString("Transfer", "/b");
    first.WriteString("Incoming", "/c");

    TRegistry reader;
    reader.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reader.OpenKey(key, false));
    EXPECT_EQ(reader.ReadString("Incoming"), "/c");
    EXPECT_EQ(reader.ReadString("Transfer"), "/b");

    struct stat st {};
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    // The new file takes over the mode of the old one; without that, a hive narrowed to 0640 could
    // become readable by others after a write. The mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(hive.parent_path())) {
        EXPECT_EQ(entry.path(), hive);
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // A hive reached through a symbolic link is replaced where the link points.
    const fs::path real = dir / "real.reg";
    fs::rename(hive, real);
    // The object still writes through the old path, which is now a link. Renaming over the link
    // would cut it off from real.reg, so the link must be followed before the file is replaced.
    fs::create_symlink(real, hive);
    first.WriteString("Depth", "4");
    EXPECT_TRUE(fs::is_symlink(hive));
    EXPECT_NE(readFile(real).find("\"Depth\"=\"4\""), std::string::npos);
}

TEST_F(RegistryTest, KeysOpenRelativeToTheOpenKeyAndMatchWithoutCase) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, true));
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE"));
    // Without a leading backslash the path goes on below the open key, and both missing levels are
    // created.
    ASSERT_TRUE(reg.OpenKey("Sub\\Deeper", true));
    EXPECT_EQ(reg.CurrentPath(), "software\\Gleanery\\Sub\\Deeper");
    // The path is typed in another case, yet CurrentPath answers with the case stored in the hive.
    EXPECT_TRUE(reg.OpenKey("\\Software\\gleanery\\sub", false));
    EXPECT_EQ(reg.CurrentPath(), "software\\Gleanery\\Sub");
    // The doubled backslash gives an empty key name, which is refused even with leave to create.
    EXPECT_FALSE(reg.OpenKey("\\software\\\\Gleanery", true));
    EXPECT_EQ(reg.CurrentPath(), "software\\Gleanery\\Sub"); // a failed open changes nothing

    reg.WriteString("Name", "one");
    reg.WriteString("NAME", "two");
    // The second write finds "Name" without regard to case: it replaces the data and keeps the
    // first spelling, so one value remains.
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Name"});
    EXPECT_EQ(reg.ReadString("name"), "two");
    EXPECT_TRUE(reg.DeleteValue("name"));
    EXPECT_FALSE(reg.DeleteValue("name"));
    EXPECT_FALSE(reg.ValueExists("Name"));

    // Names the file's lines cannot carry are refused rather than written broken.
    EXPECT_FALSE(reg.OpenKey("\\software\\two\nlines", true));
    EXPECT_EQ(registryError([&] { reg.WriteString("two\nlines", "x"); }),
              "Failed to set data for 'two\nlines'");
    TRegistry again;
    again.RootKey = HKEY_LOCAL_MACHINE;
    // Opening with a new object proves that the refused names left nothing in the file that fails
    // to parse.
    EXPECT_TRUE(again.OpenKey(key, false)) << again.lastError();
}

TEST_F(RegistryTest, OversizedHiveIsRefused) {
    writeHive("REGEDIT4\n");
    // Grows the file with zero bytes to 16,777,217, one byte past the limit.
    fs::resize_file(hive, (16u << 20) + 1);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reg.OpenKey(key, true));
    ::testing::internal::GetCapturedStderr();
    // Zero bytes after the header would be a parse error too, so the wording matters here: the
    // size has to be the reason given.
    EXPECT_NE(reg.lastError().find("larger than 16 MiB"), std::string::npos) << reg.lastError();
    EXPECT_EQ(fs::file_size(hive), (16u << 20) + 1);
}

TEST(HivePath, FollowsTheEnvironment) {
    struct Case {
        const char* registry;
        const char* xdg;
        const char* home;
        HKEY root;
        const char* expected;
    };
    // GLEANERY_REGISTRY names the local machine's hive itself, while another root gets a file of
    // its own name in the same folder. An empty value counts as unset. XDG_CONFIG_HOME comes next,
    // but a relative path in it is passed over in favour of .config under HOME.
    const Case cases[] = {
        {"/srv/g/hive.reg", "/x", "/h", HKEY_LOCAL_MACHINE, "/srv/g/hive.reg"},
        {nullptr, "/x", "/h", HKEY_LOCAL_MACHINE, "/x/gleanery/HKEY_LOCAL_MACHINE.reg"},
        {"", "/x", "/h", HKEY_LOCAL_MACHINE, "/x/gleanery/HKEY_LOCAL_MACHINE.reg"},
        {nullptr, nullptr, "/h", HKEY_LOCAL_MACHINE, "/h/.config/gleanery/HKEY_LOCAL_MACHINE.reg"},
        {nullptr, "relative", "/h", HKEY_LOCAL_MACHINE,
         "/h/.config/gleanery/HKEY_LOCAL_MACHINE.reg"},
        {nullptr, "/x", "/h", HKEY_CURRENT_USER, "/x/gleanery/HKEY_CURRENT_USER.reg"},
        {"/srv/g/hive.reg", "/x", "/h", HKEY_CURRENT_USER, "/srv/g/HKEY_CURRENT_USER.reg"},
    };
    // Copied into a string, since the pointer from getenv need not outlive the setenv calls below.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A null value unsets the variable, which keeps the "unset" cases apart from the one set to
    // "".
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        set("GLEANERY_REGISTRY", c.registry);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(hivePath(c.root), c.expected);
    }

    // A relative hive stays where it was when the current directory moves on.
    ::setenv("GLEANERY_REGISTRY", "settings/hive.reg", 1);
    const std::string first = hivePath(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(first.front(), '/');
    EXPECT_EQ(fs::path(first).filename(), "hive.reg");
    const fs::path cwd = fs::current_path();
    // Resolved afresh from here, the hive would be /settings/hive.reg. The same answer as before
    // shows that the first resolution is kept, so settings do not split over two files.
    fs::current_path("/");
    EXPECT_EQ(hivePath(HKEY_LOCAL_MACHINE), first);
    fs::current_path(cwd);

    ::unsetenv("GLEANERY_REGISTRY");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace

namespace {

// Every prefix and every single-byte change of a valid hive either parses or is a HiveError
// naming a line; none crashes or hangs (the sanitizer preset runs this too).
TEST(HiveParse, DamagedHivesEndInAClearError) {
    const std::string valid = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\software\\Gleanery]\r\n"
                              "\"Incoming\"=\"/tmp/a \\\"b\\\" \\\\c\"\r\n"
                              "\"Top\"=dword:00000032\r\n"
                              "\"Path\"=hex(2):2f,74,\\\r\n  6d,70,00\r\n"
                              "@=\"x\"\r\n";
    const Hive whole = Hive::parse(valid, "HKEY_LOCAL_MACHINE");
    // The text has one key line, but its parent "software" is added as a key too, which makes two.
    ASSERT_EQ(whole.keys().size(), 2u);
    // The serialized forms are compared, not the input: line ends and continued lines are
    // normalized on the first pass, and after that the text must no longer change.
    EXPECT_EQ(Hive::parse(whole.serialize(), "HKEY_LOCAL_MACHINE").serialize(), whole.serialize());

    // Both outcomes are accepted, but an exception other than HiveError escapes and fails the
    // test.
    auto tryParse = [](const std::string& text) {
        try {
            Hive h = Hive::parse(text, "HKEY_LOCAL_MACHINE");
            // What parses also writes out and reads back the same.
            EXPECT_EQ(Hive::parse(h.serialize(), "HKEY_LOCAL_MACHINE").serialize(), h.serialize());
        } catch (const HiveError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
        }
    };
    // The bound is inclusive, so the cuts run from the empty text to the whole file.
    for (size_t cut = 0; cut <= valid.size(); ++cut)
        tryParse(valid.substr(0, cut));
    for (size_t at = 0; at < valid.size(); ++at)
        for (char c : {'\0', '\\', '"', '[', ']', '\n', '=', ',', 'z', '\xff'}) {
            // A new copy for each character keeps the damage to exactly one byte.
            std::string damaged = valid;
            damaged[at] = c;
            tryParse(damaged);
        }
}

// A FIFO at the path would block the open until a writer came: refused at once instead, like
// a folder or a device, and left as it is.
TEST_F(RegistryTest, APathThatIsNoRegularFileIsRefusedAtOnce) {
    struct Case {
        const char* kind;
        // The device case ignores the path it is given and answers /dev/null, since making a
        // device node needs special rights. The test therefore uses the answer, not `hive`, from
        // there on.
        std::function<std::string(const fs::path&)> make; // answers the hive's path
    };
    const Case cases[] = {
        {"a FIFO",
         [](const fs::path& p) {
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return p.string();
         }},
        {"a folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             return p.string();
         }},
        {"a device", [](const fs::path&) { return std::string("/dev/null"); }},
    };
    fs::create_directories(hive.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::error_code ec;
        // Clears away what the previous case made at the same path, or mkfifo and create_directory
        // would find it taken. On the first round there is nothing to remove.
        fs::remove_all(hive, ec);
        const std::string file = c.make(hive);
        ::setenv("GLEANERY_REGISTRY", file.c_str(), 1);
        const fs::file_type type = fs::status(file).type();
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(reg.OpenKey(key, true));
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reg.hiveUnusable());
        // `kind` is part of the message as well as the trace label, so rewording a case changes
        // what is expected here.
        EXPECT_EQ(reg.lastError(), file + " is not a regular file (" + c.kind + ")");
        EXPECT_FALSE(reg.KeyExists(key));
        EXPECT_EQ(fs::status(file).type(), type);
    }
}

TEST_F(RegistryTest, AnUpdateReachesTheHiveOnceAtItsEndAndKeepsOtherWriters) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("Before", "1");
    EXPECT_FALSE(reg.hiveUnusable());
    const std::string before = readFile(hive);

    // From here writes are held back in the object and reads look at them first; EndUpdate puts
    // them into the file together.
    reg.BeginUpdate();
    reg.WriteString("Depth", "3");
    reg.WriteInteger("Top", 7);
    reg.WriteString("depth", "4"); // the same value, as the registry matches names
    EXPECT_EQ(reg.ReadString("DEPTH"), "4") << "reads see the writes at once";
    EXPECT_EQ(reg.ReadInteger("Top"), 7);
    EXPECT_EQ(readFile(hive), before) << "the file only at the end";
    {
        // Another object changes the file while the update is pending. EndUpdate must add its
        // values to that newer file and not write back the one seen at BeginUpdate.
        TRegistry other;
        other.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(other.OpenKey(key, false));
        other.WriteString("Other", "kept");
    }
    reg.EndUpdate();
    {
        TRegistry after;
        after.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(after.OpenKey(key, false));
        // The values already in the file come first, including the other writer's, then those of
        // the update in the order they were first written. "Depth" keeps its first spelling
        // although its data came from the write to "depth".
        EXPECT_EQ(after.GetValueNames(),
                  (std::vector<std::string>{"Before", "Other", "Depth", "Top"}));
        EXPECT_EQ(after.ReadString("Depth"), "4");
        EXPECT_EQ(after.ReadInteger("Top"), 7);
    }

    // A hive that cannot be written: the first value of the update is named, nothing lost.
    const std::string whole = readFile(hive);
    reg.BeginUpdate();
    reg.WriteString("First", "x");
    reg.WriteBool("Second", true);
    // The hive turns read-only after the writes were accepted, so the failure can surface only in
    // EndUpdate. Two values are pending, and the error must name "First", not the last one
    // written.
    fs::permissions(hive, fs::perms::owner_read);
    EXPECT_EQ(registryError([&] { reg.EndUpdate(); }), "Failed to set data for 'First'");
    EXPECT_NE(reg.lastError().find("read-only"), std::string::npos) << reg.lastError();
    EXPECT_EQ(readFile(hive), whole);
    fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write);

    // Closed before its end, an update is dropped.
    reg.BeginUpdate();
    reg.WriteString("Dropped", "x");
    reg.CloseKey();
    // With the key closed nothing is pending any more, so this call neither throws nor touches the
    // file.
    reg.EndUpdate();
    EXPECT_EQ(readFile(hive), whole);
}

// flock locks belong to an open file description: a second HiveLock in the same process is
// refused as a second program is.
TEST_F(RegistryTest, OneHiveLockAtATimeAcrossObjectsAndProcesses) {
    // What a lock taken in another process finds: 0 owned, 1 taken, 2 unlocked.
    auto inChild = [&] {
        // The child makes its own HiveLock, which opens the lock file anew. The descriptor it
        // inherits from the parent therefore does not make it an owner.
        const pid_t pid = ::fork();
        if (pid == 0) {
            HiveLock lock(hive.string());
            ::_exit(lock.state() == HiveLock::State::Owned     ? 0
                    : lock.state() == HiveLock::State::TakenBy ? 1
                                                               : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that did not exit normally gives -1, which matches none of the three states and
        // so fails the comparison.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        // Held by pointer so that it can be released in mid-scope while `second` still exists. The
        // child's 0 afterwards also shows that a refused lock holds nothing.
        auto first = std::make_unique<HiveLock>(hive.string());
        ASSERT_EQ(first->state(), HiveLock::State::Owned) << first->error();
        EXPECT_EQ(first->file(), hive.string() + ".lock");
        EXPECT_FALSE(fs::exists(hive)) << "the hive itself is not made";
        HiveLock second(hive.string());
        EXPECT_EQ(second.state(), HiveLock::State::TakenBy);
        EXPECT_EQ(inChild(), 1);
        first.reset();
        EXPECT_EQ(inChild(), 0) << "free once the owner lets go";
    }
    // A folder where the lock file would go: no lock, said why, nothing waits.
    fs::remove(hive.string() + ".lock");
    fs::create_directories(hive.string() + ".lock");
    HiveLock none(hive.string());
    // Unlocked is distinct from TakenBy: nobody else holds the hive, the lock just could not be
    // made, and error() has to say why.
    EXPECT_EQ(none.state(), HiveLock::State::Unlocked);
    EXPECT_FALSE(none.error().empty());
}

// The index of a key's values: names without case, later duplicates in a file merged into the
// first, and every value still found after deletions and growth.
TEST(HiveParse, ValuesAreFoundByNameWithoutCaseThroughEveryChange) {
    // The key "k" appears twice, the second time as "K" with another key in between, so both
    // sections must merge into one key with two values.
    Hive h = Hive::parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"Name\"=\"1\"\n\"b\"=\"2\"\n"
                         "[HKEY_LOCAL_MACHINE\\other]\n[HKEY_LOCAL_MACHINE\\K]\n\"NAME\"=\"3\"\n",
                         "HKEY_LOCAL_MACHINE");
    HiveKey* k = h.find("K");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->values.size(), 2u);
    EXPECT_EQ(k->values[0].name, "Name") << "the first one's case and place";
    EXPECT_EQ(k->values[0].data, "3") << "the later one's data";
    EXPECT_EQ(k->findValue("B")->data, "2");

    for (int i = 0; i < 5000; ++i)
        k->setValue("v" + std::to_string(i), 1, std::to_string(i));
    EXPECT_TRUE(k->deleteValue("nAmE"));
    EXPECT_FALSE(k->deleteValue("name"));
    EXPECT_EQ(k->findValue("name"), nullptr);
    // Deletes 0, 3, ... 4998, which is 1667 values spread over the list, so the places of the
    // remaining values shift again and again under the index.
    for (int i = 0; i < 5000; i += 3)
        EXPECT_TRUE(k->deleteValue("V" + std::to_string(i)));
    // The 1 is "b", the value left from the file: 1 + 5000 - 1667 = 3334.
    ASSERT_EQ(k->values.size(), 1u + 5000u - 1667u);
    // Looks up each name in upper case, though it was stored in lower case. An index entry left
    // pointing at an old place would give the wrong data or find a deleted value.
    for (int i = 0; i < 5000; ++i) {
        const HiveValue* v = k->findValue("V" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(v, nullptr) << i;
        } else {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(v->data, std::to_string(i));
        }
    }
    // "b" was second and moves up once "Name" is gone: deletions close the gap and keep the order.
    EXPECT_EQ(k->values[0].name, "b");
    const Hive again = Hive::parse(h.serialize(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(again.serialize(), h.serialize());
}

} // namespace
