// The archive on real files: what it records and finds, across reopening; what it does with a
// file that is no database, a newer schema and a lock held by another program (said once, the
// file left as it is); a writer killed with SIGKILL in the middle of its writes; two writers
// at once.
#include "picture_archive.h"
#include "run_sql.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {
ArchivedPicture pictureNumber(int n, const std::string& folder) {
    ArchivedPicture p;
    p.address = "http://127.0.0.1:8080/pictures/" + std::to_string(n) + ".gif";
    for (std::size_t i = 0; i < p.hash.size(); ++i)
        p.hash[i] = static_cast<unsigned char>((n >> (8 * (i % 4))) + i);
    p.bytes = 1000 + n;
    p.pixels = {n % 640 + 1, 480};
    p.when = 1700000000 + n;
    p.site = "http://127.0.0.1:8080";
    p.folder = folder;
    p.name = std::to_string(n) + ".gif";
    return p;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A child process that records pictures from `first` on, writing to `reportFd` the number of
// every seventh once it is flushed (committed), and each one's after its add returns when
// `every` is set; it never ends by itself when count is below 0.
pid_t startWriter(const std::string& path, const std::string& folder, int first, int count,
                  int reportFd) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    PictureArchive archive(path);
    for (int n = first; count < 0 || n < first + count; ++n) {
        if (!archive.add(pictureNumber(n, folder)))
            ::_exit(3);
        if (n % 7 != 0)
            continue;
        if (!archive.flush())
            ::_exit(3);
        if (reportFd >= 0 && ::write(reportFd, &n, sizeof n) != sizeof n)
            ::_exit(4);
    }
    ::_exit(archive.flush() ? 0 : 3);
}

TEST(PictureArchive, RecordsAndFindsAcrossReopening) {
    TempDir dir;
    const std::string path = dir.file("data/gleanery/archive.sqlite3");
    {
        PictureArchive archive(path);
        ASSERT_TRUE(archive.usable()) << archive.takeProblem().value_or("");
        ASSERT_TRUE(archive.add(pictureNumber(1, "/in")));
        ASSERT_TRUE(archive.add(pictureNumber(2, "/in")));
        EXPECT_TRUE(archive.setState("/in", "2.gif", PictureState::Transferred, "/keep", "2.gif"));
        EXPECT_FALSE(archive.setState("/in", "9.gif", PictureState::Trashed, "/in", "9.gif"));
    }
    PictureArchive archive(path);
    ASSERT_TRUE(archive.usable());
    EXPECT_FALSE(archive.takeProblem());
    EXPECT_TRUE(archive.holdsAddress(pictureNumber(1, "").address));
    EXPECT_FALSE(archive.holdsAddress(pictureNumber(3, "").address));
    EXPECT_FALSE(archive.holdsAddress(pictureNumber(1, "").address + "?x"));

    const auto byHash = archive.findHash(pictureNumber(2, "").hash);
    ASSERT_TRUE(byHash);
    EXPECT_EQ(byHash->address, pictureNumber(2, "").address);
    EXPECT_EQ(byHash->folder, "/keep");
    EXPECT_EQ(byHash->state, PictureState::Transferred);
    EXPECT_EQ(byHash->pixels, (PictureSize{3, 480}));
    EXPECT_EQ(byHash->bytes, 1002);
    EXPECT_EQ(byHash->site, "http://127.0.0.1:8080");
    EXPECT_FALSE(archive.findHash(pictureNumber(5, "").hash));

    EXPECT_TRUE(archive.findFile("/keep", "2.gif"));
    EXPECT_FALSE(archive.findFile("/in", "2.gif"));
    EXPECT_EQ(archive.findFile("/in", "1.gif")->state, PictureState::Incoming);
    EXPECT_EQ(archive.integrityCheck(), "ok");
}

struct Refused {
    const char* what;
    std::string bytes;     // what the file holds before the archive opens it
    const char* reason;    // part of the reason given
};

TEST(PictureArchive, OutOfUseSaidOnceAndTheFileLeftAsItIs) {
    TempDir dir;
    std::string garbage;
    for (int i = 0; i < 500; ++i)
        garbage += "this is no database, but somebody's notes " + std::to_string(i) + "\n";
    // A real database written by a newer program.
    const std::string newer = dir.file("newer.sqlite3");
    ASSERT_EQ(runSql(newer, "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA user_version=99"),
              SQLITE_OK);
    const Refused cases[] = {
        {"not a database", garbage, "file is not a database"},
        {"a database header then garbage", "SQLite format 3" + std::string(1, '\0') + garbage,
         "database"},
        {"a newer schema", fileBytes(newer), "newer than this program's"},
    };
    for (const Refused& c : cases) {
        const std::string path = dir.file("archive.sqlite3");
        writeFile(path, c.bytes);
        {
            PictureArchive archive(path);
            EXPECT_FALSE(archive.usable()) << c.what;
            const auto problem = archive.takeProblem();
            ASSERT_TRUE(problem) << c.what;
            EXPECT_NE(problem->find(c.reason), std::string::npos) << c.what << ": " << *problem;
            EXPECT_NE(problem->find(path), std::string::npos) << *problem;
            EXPECT_FALSE(archive.takeProblem()) << c.what << ": said once";
            // Every call answers as an empty archive would, and writes nothing.
            EXPECT_FALSE(archive.add(pictureNumber(1, "/in")));
            EXPECT_FALSE(archive.holdsAddress(pictureNumber(1, "").address));
            EXPECT_FALSE(archive.findHash(pictureNumber(1, "").hash));
            EXPECT_FALSE(archive.takeProblem());
        }
        EXPECT_TRUE(fileBytes(path) == c.bytes) << c.what << ": the file is left as it is";
        ::unlink(path.c_str());
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
    }
}

TEST(PictureArchive, ALockHeldByAnotherProgramPutsItOutOfUseAndLosesNothing) {
    TempDir dir;
    const std::string path = dir.file("archive.sqlite3");
    {
        PictureArchive archive(path);
        ASSERT_TRUE(archive.add(pictureNumber(1, "/in")));
    }
    // Another program takes the database for itself and keeps it until told.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        int rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                                  "INSERT INTO folder(path) VALUES ('/held');",
                              nullptr, nullptr, nullptr);
        char c = rc == SQLITE_OK ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) != 1)
            ::_exit(2);
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(rc == SQLITE_OK ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    {
        PictureArchive archive(path, 200);
        EXPECT_FALSE(archive.add(pictureNumber(2, "/in")));
        EXPECT_FALSE(archive.usable());
        const auto problem = archive.takeProblem();
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("locked"), std::string::npos) << *problem;
        EXPECT_FALSE(archive.takeProblem());
        EXPECT_FALSE(archive.add(pictureNumber(3, "/in")));
    }
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);

    PictureArchive archive(path);
    ASSERT_TRUE(archive.usable());
    EXPECT_EQ(archive.integrityCheck(), "ok");
    EXPECT_TRUE(archive.holdsAddress(pictureNumber(1, "").address));
    EXPECT_FALSE(archive.holdsAddress(pictureNumber(2, "").address));
    EXPECT_EQ(archive.pictureCount(), 1);
}

TEST(PictureArchive, AWriterKilledInTheMiddleKeepsEveryCommittedPicture) {
    TempDir dir;
    const std::string path = dir.file("archive.sqlite3");
    // Several kill points: right after opening, and deep into the writes.
    int first = 0;
    int committed = 0;
    for (int killAfter : {0, 1, 57, 400}) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t writer = startWriter(path, "/in", first, -1, report[1]);
        ::close(report[1]);
        int last = first - 1;
        for (int seen = 0; seen < killAfter; ++seen)
            ASSERT_EQ(::read(report[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever it reported after our last read committed too; read those as well.
        int more = 0;
        while (::read(report[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more))
            last = more;
        ::close(report[0]);
        committed += last - first + 1;

        PictureArchive archive(path);
        ASSERT_TRUE(archive.usable()) << archive.takeProblem().value_or("");
        EXPECT_EQ(archive.integrityCheck(), "ok") << "killed after " << killAfter;
        for (int n = first; n <= last; ++n)
            ASSERT_TRUE(archive.holdsAddress(pictureNumber(n, "").address)) << n;
        // Beyond what it reported, at most the batch it was writing when killed.
        EXPECT_GE(archive.pictureCount(), committed);
        EXPECT_LE(archive.pictureCount(), committed + 7);
        committed = static_cast<int>(archive.pictureCount());
        first = last + 1000;
    }
}

TEST(PictureArchive, TwoProgramsWriteAtOnceWithoutLosingAPicture) {
    TempDir dir;
    const std::string path = dir.file("archive.sqlite3");
    const pid_t a = startWriter(path, "/a", 0, 300, -1);
    const pid_t b = startWriter(path, "/b", 100000, 300, -1);
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer gave up";
    }
    PictureArchive archive(path);
    EXPECT_EQ(archive.pictureCount(), 600);
    EXPECT_EQ(archive.integrityCheck(), "ok");
    EXPECT_EQ(archive.findHash(pictureNumber(100299, "").hash)->folder, "/b");
}
} // namespace
