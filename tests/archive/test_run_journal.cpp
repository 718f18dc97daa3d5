// The journal of a run on real database files: an archive of the first schema brought up to
// the one with runs (its pictures kept), what a run writes read back as it was, a run that
// ended leaving nothing, a frozen journal writing nothing more, a run in progress left alone by
// the others, and older runs cut short giving way to the newest.
#include "picture_archive.h"
#include "run_sql.h"
#include "run_journal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
JournalFrame frameAt(int level, const std::string& page, std::int64_t acted) {
    JournalFrame f;
    f.address = "http://127.0.0.1/" + page;
    f.visit = f.address;
    f.level = level;
    f.acted = acted;
    return f;
}

TEST(RunJournal, AnArchiveOfTheFirstSchemaGetsRunsAndKeepsItsPictures) {
    TempDir dir;
    const std::string path = dir.file("old.sqlite3");
    // The first schema, as the first program with an archive wrote it, with one picture.
    ASSERT_EQ(runSql(path,
                     "CREATE TABLE site (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
                     "CREATE TABLE folder (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
                     "CREATE TABLE picture (id INTEGER PRIMARY KEY, address TEXT NOT NULL,"
                     " address_key INTEGER NOT NULL, hash BLOB NOT NULL, hash_key INTEGER NOT NULL,"
                     " bytes INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
                     " saved INTEGER NOT NULL, site INTEGER REFERENCES site(id),"
                     " folder INTEGER REFERENCES folder(id), name TEXT NOT NULL,"
                     " state INTEGER NOT NULL);"
                     "CREATE INDEX picture_address ON picture(address_key);"
                     "CREATE INDEX picture_hash ON picture(hash_key);"
                     "CREATE INDEX picture_file ON picture(name);"
                     "INSERT INTO folder(path) VALUES ('/in');"
                     "INSERT INTO picture(address, address_key, hash, hash_key, bytes, width,"
                     " height, saved, folder, name, state) VALUES ('http://x/a.gif', 1,"
                     " zeroblob(32), 0, 10, 1, 1, 0, 1, 'a.gif', 0);"
                     "PRAGMA user_version=1"),
              SQLITE_OK);
    PictureArchive archive(path);
    ASSERT_TRUE(archive.usable()) << archive.takeProblem().value_or("");
    EXPECT_EQ(archive.pictureCount(), 1);
    EXPECT_TRUE(archive.findFile("/in", "a.gif"));
    {
        RunJournal journal(archive);
        ASSERT_TRUE(journal.begin("http://x/", "address=x\n"));
        journal.frame(0, frameAt(0, "", 2));
        ASSERT_TRUE(journal.flush());
    }
    const auto run = RunJournal::lastUnfinished(archive);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->frames.size(), 1u);
    EXPECT_EQ(archive.integrityCheck(), "ok");
}

TEST(RunJournal, WhatARunWroteIsReadBackAndAnEndedRunLeavesNothing) {
    TempDir dir;
    const std::string path = dir.file("archive.sqlite3");
    JournalVisit cut;
    cut.address = "http://127.0.0.1/c.html";
    cut.level = 2;
    cut.cut = true;
    cut.linksKept = true;
    cut.links = "L0http://127.0.0.1/e.html\n";
    JournalVisit moved;
    moved.address = "http://127.0.0.1/old.html";
    moved.redirectsTo = "http://127.0.0.1/new.html";
    {
        PictureArchive archive(path);
        RunJournal journal(archive);
        ASSERT_FALSE(RunJournal::anyUnfinished(archive));
        ASSERT_TRUE(journal.begin("http://127.0.0.1/", "address=127.0.0.1\ndepth=3\n"));
        EXPECT_FALSE(RunJournal::anyUnfinished(archive)) << "in progress: not one to resume";
        journal.frame(0, frameAt(0, "", 1));
        journal.frame(1, frameAt(1, "a.html", 4));
        journal.frame(2, frameAt(2, "c.html", 0));
        journal.visit(cut);
        journal.visit(moved);
        journal.picture("http://127.0.0.1/one.gif");
        journal.cookie("k=v");
        ASSERT_TRUE(journal.flush());
        // The top page closed, the one below went on; then the program was gone.
        journal.closeFrame(2);
        journal.frame(1, frameAt(1, "a.html", 5));
        ASSERT_TRUE(journal.flush());
    }
    {
        PictureArchive archive(path);
        auto run = RunJournal::lastUnfinished(archive);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->start, "http://127.0.0.1/");
        EXPECT_EQ(run->options, "address=127.0.0.1\ndepth=3\n");
        EXPECT_EQ(run->cookie, "k=v");
        EXPECT_EQ(run->frames,
                  (std::vector<JournalFrame>{frameAt(0, "", 1), frameAt(1, "a.html", 5)}));
        ASSERT_EQ(run->visits.size(), 2u);
        EXPECT_EQ(run->visits[0] == cut ? run->visits[1] : run->visits[0], moved);
        EXPECT_TRUE(run->visits[0] == cut || run->visits[1] == cut);
        EXPECT_EQ(run->pictures, std::vector<std::string>{"http://127.0.0.1/one.gif"});

        // Resumed and ended normally.
        RunJournal journal(archive);
        ASSERT_TRUE(journal.resume(run->id));
        journal.setFrames({frameAt(0, "", 1)});
        ASSERT_TRUE(journal.flush());
        ASSERT_TRUE(journal.finish());
        EXPECT_FALSE(RunJournal::lastUnfinished(archive));
    }
    PictureArchive archive(path);
    EXPECT_FALSE(RunJournal::anyUnfinished(archive));
    EXPECT_EQ(archive.integrityCheck(), "ok");
}

TEST(RunJournal, AFrozenJournalWritesNothingMore) {
    TempDir dir;
    PictureArchive archive(dir.file("archive.sqlite3"));
    {
        RunJournal journal(archive);
        ASSERT_TRUE(journal.begin("http://127.0.0.1/", ""));
        journal.frame(0, frameAt(0, "", 3));
        ASSERT_TRUE(journal.flush());
        // An error unwinding the walk closes its frames: not the walk's doing.
        journal.freeze();
        journal.closeFrame(0);
        journal.flush();
        journal.finish();
    }
    const auto run = RunJournal::lastUnfinished(archive);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->frames, std::vector<JournalFrame>{frameAt(0, "", 3)});
}

// A run being walked (its journal alive: another program, say) is neither resumed nor dropped
// by anyone else; of the runs cut short that no one walks, a new run keeps the newest.
TEST(RunJournal, ARunInProgressIsLeftAloneAndOnlyTheNewestRunCutShortKept) {
    TempDir dir;
    PictureArchive archive(dir.file("archive.sqlite3"));
    for (const char* start : {"http://a/", "http://b/"}) {
        RunJournal gone(archive); // cut short: the program went away
        ASSERT_TRUE(gone.begin(start, ""));
    }
    EXPECT_EQ(RunJournal::lastUnfinished(archive)->start, "http://b/");
    std::int64_t walked = 0;
    {
        RunJournal running(archive);
        ASSERT_TRUE(running.begin("http://c/", ""));
        // c is being walked: b is the one to resume, and a went when c began.
        const auto last = RunJournal::lastUnfinished(archive);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->start, "http://b/");
        walked = last->id + 1;
        RunJournal other(archive);
        EXPECT_FALSE(other.resume(walked)) << "c is in progress";
        {
            RunJournal another(archive);
            ASSERT_TRUE(another.begin("http://d/", ""));
            ASSERT_TRUE(another.finish());
        }
        EXPECT_EQ(RunJournal::lastUnfinished(archive)->start, "http://b/")
            << "d's begin kept b (the newest no one walks) and c (walked)";
    }
    // c's program went away in the middle: c is the newest to resume, b still there.
    EXPECT_EQ(RunJournal::lastUnfinished(archive)->start, "http://c/");
    RunJournal resumed(archive);
    ASSERT_TRUE(resumed.resume(walked));
    EXPECT_EQ(RunJournal::lastUnfinished(archive)->start, "http://b/");
    ASSERT_TRUE(resumed.finish());
    {
        RunJournal next(archive);
        ASSERT_TRUE(next.begin("http://e/", ""));
        ASSERT_TRUE(next.finish());
    }
    const auto left = RunJournal::lastUnfinished(archive);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->start, "http://b/");
}
} // namespace
