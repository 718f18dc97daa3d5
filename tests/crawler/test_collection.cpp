// What earlier runs collected, against a local site, each run made twice: addresses collected
// before, the same bytes under another address or name (a picture the user trashed too),
// pictures whose header gives too small a size, and an archive the crawl cannot use. With one
// lane and with several: the forecast asks the same archive the walk does.
#include "engine_fixture.h"
#include "incoming_lock.h"
#include "picture_archive.h"
#include "picture_bytes.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace {
int countOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// What was requested, sorted: over several lanes the order on the wire is theirs (the log's
// order is the walk's, as the lanes tests show).
Lines sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

Lines pictureRequests(const Lines& requested) {
    Lines pictures;
    for (const std::string& r : requested)
        if (r.find(".html") == std::string::npos)
            pictures.push_back(r);
    return sorted(pictures);
}

class CollectionTest : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    CollectionTest() {
        host.connections = GetParam();
        host.pictureArchive = &archive;
    }
    // A run over a fresh site log: what this run requested.
    Lines runAgain(const std::string& path) {
        site.clearRequests();
        host.clear();
        runFrom(site.url(path));
        return site.requested();
    }

    std::string archivePath = dirs.file("archive.sqlite3");
    PictureArchive archive{archivePath};
};

TEST_P(CollectionTest, ASecondRunRequestsNoPictureCollectedBefore) {
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\"><A HREF=\"q.html\">q</A>");
    site.page("/q.html", "<IMG SRC=\"c.gif\"><IMG SRC=\"a.gif\">");
    for (int i = 0; i < 3; ++i)
        site.picture(std::string("/") + char('a' + i) + ".gif", gifOfSize(10, 10, i));
    host.skipEarlier = true;
    runAgain("/p.html");
    EXPECT_EQ(pictureRequests(site.requested()), (Lines{"/a.gif", "/b.gif", "/c.gif"}));
    // The run's own a.gif was collected by then: the archive holds it.
    EXPECT_TRUE(logHas("Collected before: " + site.url("/a.gif"))) << join(logLines());

    emptyIncoming();
    const Lines second = runAgain("/p.html");
    EXPECT_EQ(sorted(second), (Lines{"/p.html", "/q.html"}));
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif"})
        EXPECT_TRUE(logHas("Collected before: " + site.url(p))) << p << "\n" << join(logLines());
    // Each address met counts as skipped, a.gif twice (two pages name it).
    const Lines lines = logLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find("4 pictures skipped (4 collected before)") !=
                                      std::string::npos;
                           }),
              lines.end())
        << join(lines);
    EXPECT_TRUE(incomingFiles().empty());
    EXPECT_EQ(crawl.lanes().unused(), 0u) << "nothing collected before goes ahead";

    // Off, the archive is only written.
    host.skipEarlier = false;
    runAgain("/p.html");
    EXPECT_EQ(pictureRequests(site.requested()), (Lines{"/a.gif", "/a.gif", "/b.gif", "/c.gif"}));
    EXPECT_EQ(archive.pictureCount(), 3 + 4);
}

TEST_P(CollectionTest, TheSameBytesAreKeptOnceWhateverTheirAddressOrName) {
    const std::string same = gifOfSize(20, 20, 7);
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"x/b.gif\"><IMG SRC=\"other.gif\">");
    site.page("/r.html", "<IMG SRC=\"y/c.gif\"><IMG SRC=\"z/a.gif\">");
    site.picture("/a.gif", same);
    site.picture("/x/b.gif", same);
    site.picture("/y/c.gif", same);
    site.picture("/z/a.gif", same);
    site.picture("/other.gif", gifOfSize(20, 20, 8));
    host.skipDuplicates = true;
    runAgain("/p.html");
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "other.gif"}));
    EXPECT_TRUE(logHas("Duplicate of a.gif: " + site.url("/x/b.gif"))) << join(logLines());
    EXPECT_EQ(listed(), (Lines{"a.gif", "other.gif"}));

    // The next run meets them under new addresses and names: still the same pictures.
    runAgain("/r.html");
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif", "other.gif"}));
    EXPECT_TRUE(logHas("Duplicate of a.gif: " + site.url("/y/c.gif"))) << join(logLines());
    EXPECT_TRUE(logHas("Duplicate of a.gif: " + site.url("/z/a.gif"))) << join(logLines());
    EXPECT_TRUE(listed().empty());

    // Off: kept again, under the next free name.
    host.skipDuplicates = false;
    runAgain("/r.html");
    EXPECT_EQ(incomingFiles(), (Lines{"a-1.gif", "a.gif", "c.gif", "other.gif"}));
}

TEST_P(CollectionTest, APictureTheUserTrashedNeverComesBack) {
    const std::string bytes = gifOfSize(30, 30, 3);
    site.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.page("/q.html", "<IMG SRC=\"elsewhere/renamed.gif\">");
    site.picture("/a.gif", bytes);
    site.picture("/elsewhere/renamed.gif", bytes);
    host.skipDuplicates = true;
    runAgain("/p.html");
    ASSERT_EQ(incomingFiles(), (Lines{"a.gif"}));
    // The gallery's trash: the file goes, the archive remembers.
    ASSERT_TRUE(archive.setState(incoming(), "a.gif", PictureState::Trashed, incoming(), "a.gif"));
    std::filesystem::remove(incoming() + "/a.gif");

    for (int run = 0; run < 2; ++run) {
        runAgain("/q.html");
        EXPECT_TRUE(incomingFiles().empty()) << "run " << run;
        EXPECT_TRUE(logHas("Duplicate of a.gif: " + site.url("/elsewhere/renamed.gif")))
            << join(logLines());
    }
    EXPECT_EQ(archive.findHash(archive.findFile(incoming(), "a.gif")->hash)->state,
              PictureState::Trashed);
}

TEST_P(CollectionTest, APictureTooSmallEndsAtItsHeaderWithNoFileAndNoOtherRequest) {
    std::string wide = jpegHeaderOfSize(4000, 100);
    wide.resize(4 << 20, 'w'); // 4 MiB, of which only the first blocks are read
    std::string late = jpegHeaderOfSize(64, 64, 70 * 1024); // no size within 64 KiB: kept
    late += std::string(1024, 'l');
    site.page("/p.html", "<IMG SRC=\"wide.jpg\"><IMG SRC=\"big.gif\"><IMG SRC=\"tiny.gif\">"
                         "<IMG SRC=\"late.jpg\"><IMG SRC=\"square.jpg\">");
    site.picture("/wide.jpg", wide);
    site.picture("/big.gif", gifOfSize(300, 300));
    site.picture("/tiny.gif", gifOfSize(16, 16));
    site.picture("/late.jpg", late);
    site.picture("/square.jpg", jpegHeaderOfSize(300, 300) + std::string(5000, 's'));
    host.minPixels = "300x300";
    for (int run = 0; run < 2; ++run) {
        emptyIncoming();
        const Lines requested = runAgain("/p.html");
        EXPECT_EQ(sorted(requested), (Lines{"/big.gif", "/late.jpg", "/p.html", "/square.jpg",
                                            "/tiny.gif", "/wide.jpg"}));
        EXPECT_EQ(incomingFiles(), (Lines{"big.gif", "late.jpg", "square.jpg"})) << "run " << run;
        EXPECT_TRUE(logHas("Too small (4000 \xC3\x97 100): " + site.url("/wide.jpg")))
            << join(logLines());
        EXPECT_TRUE(logHas("Too small (16 \xC3\x97 16): " + site.url("/tiny.gif")));
        EXPECT_EQ(listed(), (Lines{"big.gif", "late.jpg", "square.jpg"}));
    }
    // Nothing of it stays behind, not even a temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(incoming()))
        EXPECT_EQ(entry.path().filename().string().find(".gleanery-"), std::string::npos);

    // A text that is no size is said once a run and skips nothing.
    host.minPixels = "300 by 300";
    emptyIncoming();
    runAgain("/p.html");
    EXPECT_EQ(incomingFiles().size(), 5u);
    EXPECT_EQ(countOf(logLines(), "Skip pictures smaller than: \"300 by 300\" is not W x H (such "
                                  "as 300x300); no picture is skipped for it."),
              1);
}

TEST_P(CollectionTest, TheArchiveRecordsWhatEachPictureIs) {
    site.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.picture("/a.gif", gifOfSize(40, 30, 1));
    runAgain("/p.html");
    const auto found = archive.findFile(incoming(), "a.gif");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, site.url("/a.gif"));
    EXPECT_EQ(found->pixels, (PictureSize{40, 30}));
    EXPECT_EQ(found->bytes, static_cast<std::int64_t>(gifOfSize(40, 30, 1).size()));
    EXPECT_EQ(found->state, PictureState::Incoming);
    EXPECT_EQ(found->site + "/a.gif", site.url("/a.gif"));
    EXPECT_EQ(hexOf(found->hash), hexOf(*hashOfFile(incoming() + "/a.gif")));
    EXPECT_GT(found->when, 1700000000);
}

INSTANTIATE_TEST_SUITE_P(Lanes, CollectionTest, ::testing::Values(1, 6),
                         [](const auto& info) { return std::to_string(info.param) + "lanes"; });

TEST_F(EngineTest, AnArchiveThatIsNoDatabaseIsSaidOnceAndTheCrawlGoesOn) {
    const std::string path = dirs.file("archive.sqlite3");
    const std::string notes = "my own notes, not a database\n";
    std::ofstream(path) << notes;
    PictureArchive archive(path);
    host.pictureArchive = &archive;
    host.skipEarlier = true;
    host.skipDuplicates = true;
    site.page("/p.html", "<IMG SRC=\"a.gif\"><IMG SRC=\"b.gif\">");
    site.picture("/a.gif", gifOfSize(5, 5, 1));
    site.picture("/b.gif", gifOfSize(5, 5, 1));
    const std::string said = "Archive not used (" + path +
                             "): cannot read its schema version: file is not a database; the run "
                             "goes on without it.";
    runFrom(site.url("/p.html"));
    EXPECT_EQ(countOf(logLines(), said), 1) << join(logLines());
    // Without the archive, duplicates within the run are still found.
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif"}));
    EXPECT_TRUE(logHas("Duplicate of a.gif: " + site.url("/b.gif")));
    emptyIncoming();
    runFrom(site.url("/p.html"));
    EXPECT_EQ(countOf(logLines(), said), 1) << "said once, not once a run";
    EXPECT_EQ(incomingFiles(), (Lines{"a.gif"}));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), notes);
}
} // namespace

namespace {
// Another Gleanery holding the folder: a child process that takes the run's lock and keeps
// it until told.
class OtherRun {
public:
    explicit OtherRun(const std::string& folder) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            int removed = 0;
            IncomingLock lock = IncomingLock::take(folder, removed);
            char c = lock.held() ? 'y' : 'n';
            if (::write(ready_[1], &c, 1) != 1 || ::read(release_[0], &c, 1) != 1)
                ::_exit(2);
            ::_exit(0);
        }
        char c = 0;
        if (::read(ready_[0], &c, 1) != 1 || c != 'y')
            throw std::runtime_error("the other run did not take the lock");
    }
    ~OtherRun() { end(); }
    void end() {
        if (pid_ <= 0)
            return;
        if (::write(release_[1], "x", 1) != 1)
            ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
            ::close(fd);
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
};

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool present(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

TEST_F(EngineTest, LeftoversOfAnInterruptedRunGoOnlyWhenNoOtherRunHoldsTheFolder) {
    site.page("/p.html", "<IMG SRC=\"a.gif\">");
    site.picture("/a.gif");
    const std::string mine = incoming() + "/.gleanery-Ab12Cd.part";
    const std::string theirs = incoming() + "/.gleanery-Zz99Yy.part"; // another user's
    const std::string lookalike = incoming() + "/.gleanery-notes.txt";
    auto leaveFiles = [&] {
        writeBytes(mine, "half a picture");
        writeBytes(theirs, "someone else's half");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        writeBytes(lookalike, "not ours to remove");
    };
    const std::string said = "Removed 1 unfinished download(s) left in the incoming folder by an "
                             "interrupted run.";
    {
        // Another Gleanery is downloading into the folder: its .part could be any of these.
        OtherRun other(incoming());
        leaveFiles(); // after its start, which found the folder to itself
        runFrom(site.url("/p.html"));
        EXPECT_TRUE(present(mine));
        EXPECT_FALSE(logHas(said));
        EXPECT_TRUE(present(incoming() + "/a.gif"));
    }
    host.clear();
    emptyIncoming();
    leaveFiles();
    runFrom(site.url("/p.html"));
    EXPECT_FALSE(present(mine));
    EXPECT_TRUE(present(theirs)) << "another user's file stays";
    EXPECT_TRUE(present(lookalike));
    EXPECT_TRUE(logHas(said)) << join(logLines());
    EXPECT_TRUE(present(incoming() + "/a.gif"));

    // During a run the folder is held: another program's start finds it so.
    bool checked = false;
    onFirst(HostEvent::Kind::PictureListed, "a.gif", [&] {
        int removed = -1;
        writeBytes(mine, "a download of the run in progress");
        IncomingLock second = IncomingLock::take(incoming(), removed);
        EXPECT_TRUE(second.held());
        EXPECT_EQ(removed, 0);
        EXPECT_TRUE(present(mine));
        checked = true;
    });
    emptyIncoming();
    runFrom(site.url("/p.html"));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(present(mine));
}
} // namespace
