// The log file beside the Log tab: every line of a run in order between our own start and end
// lines, the tab keeping only the newest lines while the file has them all, rotation keeping
// at most the set number of files of a bounded size, a location that cannot be written giving
// one line of ours while the crawl goes on, a planted link left alone, and where the file is
// when XDG_STATE_HOME is unset or not absolute.
#include "window_helpers.h"

#include "activity_log.h"
#include "activity_log_file.h"
#include "message_recorder.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const std::string troublePrefix = "The full log cannot be written to ";

Lines linesOf(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Lines fileLines(const std::string& path) {
    return linesOf(readText(path));
}

bool isOurs(const std::string& line) {
    return line.rfind("==== ", 0) == 0;
}

// The lines the program logged: the file's, without our own run lines.
Lines loggedLines(const Lines& lines) {
    Lines logged;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(logged),
                 [](const std::string& l) { return !isOurs(l); });
    return logged;
}

Lines textLines(const QPlainTextEdit& text) {
    return linesOf(text.toPlainText().toStdString());
}

long troubleCount(const Lines& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind(troublePrefix, 0) == 0; });
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// "==== Gleanery run started <time> ====": the time, to the second.
std::optional<qint64> startTime(const std::string& line) {
    const std::string head = "==== Gleanery run started ";
    const std::string tail = " ====";
    if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(
        QString::fromStdString(line.substr(head.size(), line.size() - head.size() - tail.size())),
        Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toSecsSinceEpoch();
}

// The real window crawling a page of two pictures on loopback, its log file under the
// scratch folder's XDG_STATE_HOME unless a test names another before opening it.
class LogFileWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        site.set("/", Reply::page("<html><IMG SRC=\"red.jpg\"><IMG SRC=\"blue.jpg\"></html>"));
        site.set("/red.jpg", Reply::picture(jpegBytes(6, 4, 220, 20, 20)));
        site.set("/blue.jpg", Reply::picture(jpegBytes(5, 3, 20, 20, 220)));
    }

    TfrmWebsite& openCrawlWindow() {
        TfrmWebsite& w = openWindow();
        w.incomingDir->setText(QString::fromStdString(makeDir("incoming")));
        w.xferDir->setText(QString::fromStdString(makeDir("xfer")));
        w.show();
        return w;
    }

    void crawl(TfrmWebsite& w, const std::string& page = "/") {
        w.urlSelector->setEditText(QString::fromStdString(site.url(page)));
        w.btnGo->click();
    }

    std::string stateHome() const { return path("home/.local/state"); }
    std::string logFile() const { return stateHome() + "/gleanery/activity.log"; }

    ScriptedServer site;
};

// One run: the file holds our start line with the run's time, then exactly the lines of the
// Log tab in their order, then our end line, all on disk once the run returns. The folders
// are the user's alone, and so is the file.
TEST_F(LogFileWindow, TheFileHoldsEveryLineOfTheRunInOrderBetweenOurOwnLines) {
    TfrmWebsite& w = openCrawlWindow();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    crawl(w);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(w.imageList->count(), 2) << w.textLog->toPlainText().toStdString();

    const Lines file = fileLines(logFile());
    const Lines tab = textLines(*w.textLog);
    ASSERT_GE(file.size(), tab.size() + 2);
    const std::optional<qint64> started = startTime(file.front());
    ASSERT_TRUE(started) << file.front();
    EXPECT_GE(*started, before);
    EXPECT_LE(*started, after);
    EXPECT_EQ(Lines(file.begin() + 1, file.end() - 1), tab);
    EXPECT_EQ(file.back().rfind("==== run ended ", 0), 0u) << file.back();

    EXPECT_EQ(modeOf(stateHome()), 0700u);
    EXPECT_EQ(modeOf(stateHome() + "/gleanery"), 0700u);
    EXPECT_EQ(modeOf(logFile()), 0600u);

    // A line after the run reaches the file soon, without a run ending or the window closing.
    w.btnStop->click();
    ASSERT_EQ(tab.size() + 1, textLines(*w.textLog).size());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fileLines(logFile()).back() == "Aborted by user."; }, 5000));
    // A second small run goes on in the same file, after the first.
    crawl(w);
    const Lines both = fileLines(logFile());
    EXPECT_EQ(std::count_if(both.begin(), both.end(),
                            [](const std::string& l) { return startTime(l).has_value(); }),
              2);
    EXPECT_EQ(loggedLines(both), textLines(*w.textLog));
    EXPECT_FALSE(fileExists(logFile() + ".1"));
}

// Runs of more lines than the tab keeps: after each, the tab holds the newest keptLines of
// all the lines logged, in order, and the file has every one.
TEST_F(LogFileWindow, TheTabKeepsTheNewestLinesWhileTheFileHasThemAll) {
    std::string page = "<html>";
    for (int i = 0; i < ActivityLog::keptLines + 5000; ++i)
        page += "<IMG>"; // each a malformed tag: one log line
    page += "</html>";
    site.set("/many.html", Reply::page(page));
    TfrmWebsite& w = openCrawlWindow();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The second run is watched: the tab stays on its newest line as the oldest go.
        if (run == 2)
            w.PageControl1->setCurrentWidget(w.tabLog);
        crawl(w, "/many.html");
        const Lines logged = loggedLines(fileLines(logFile()));
        ASSERT_GT(logged.size(), run * (static_cast<std::size_t>(ActivityLog::keptLines) + 5000))
            << "the page gave too few lines for the test";
        const Lines tab = textLines(*w.textLog);
        ASSERT_EQ(tab.size(), static_cast<std::size_t>(ActivityLog::keptLines));
        EXPECT_TRUE(std::equal(tab.begin(), tab.end(), logged.end() - ActivityLog::keptLines));
    }
    QScrollBar* bar = w.textLog->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Lines held for the text while the event loop never comes round (one long batch, no events)
// are bounded too; the oldest go from memory only, and the text and the file come out as they
// would have with every line handed over.
TEST(ActivityLogHeld, HeldLinesAreBoundedAndTheFileStillGetsEveryLine) {
    ensureApplication();
    TempDir dir;
    const std::string file = dir.file("state/gleanery/activity.log");
    QPlainTextEdit text;
    ActivityLog& log = ActivityLog::of(&text);
    log.writeToFile(QString::fromStdString(file));
    const int total = ActivityLog::keptLines + 3000;
    Lines all;
    {
        ActivityLog::Batch batch(log);
        log.runBegins();
        for (int i = 0; i < total; ++i) {
            all.push_back("line " + std::to_string(i));
            log.append(QString::fromStdString(all.back()));
        }
        EXPECT_EQ(log.heldLines(), ActivityLog::keptLines);
    }
    log.runEnds();
    EXPECT_EQ(log.heldLines(), 0);
    EXPECT_EQ(textLines(text), Lines(all.end() - ActivityLog::keptLines, all.end()));
    // Outside a batch each line goes in at once, and the oldest goes with it.
    for (int i = 0; i < 3; ++i) {
        all.push_back("after the run " + std::to_string(i));
        log.append(QString::fromStdString(all.back()));
    }
    EXPECT_EQ(textLines(text), Lines(all.end() - ActivityLog::keptLines, all.end()));
    log.file()->flush();
    EXPECT_EQ(loggedLines(fileLines(file)), all);
}

// Control characters a site sends (in a status line, say) would drive the terminal that shows
// the file: they are written as '?'; tabs and the text around them stay.
TEST(ActivityLogFileText, ControlCharactersAreWrittenAsQuestionMarks) {
    ensureApplication();
    TempDir dir;
    ActivityLogFile file(QString::fromStdString(dir.file("activity.log")));
    file.write(QString::fromUtf8("red\x1b[31m\tgr\u00e9en\r\x7f|\u009b|"));
    file.flush();
    EXPECT_EQ(readText(dir.file("activity.log")), "red?[31m\tgr\u00e9en??|?|\n");
}

// Rotation, with small limits: a long run moves on to a new file whenever the next line would
// pass the cap, never more files than set, each within the cap, and the files together hold
// the newest lines without a gap.
TEST(ActivityLogFileRotation, ALongRunKeepsAtMostTheSetFilesEachWithinTheCap) {
    ensureApplication();
    TempDir dir;
    const std::string path = dir.file("activity.log");
    const ActivityLogFile::Limits limits{2000, 5000, 3};
    Lines written;
    {
        ActivityLogFile file(QString::fromStdString(path), {}, limits);
        file.beginRun();
        for (int i = 0; i < 2000; ++i) {
            written.push_back("a line of the long run, number " + std::to_string(i));
            file.write(QString::fromStdString(written.back()));
        }
        file.endRun();
    }
    EXPECT_FALSE(fileExists(path + ".3"));
    Lines kept;
    for (const std::string& name : {path + ".2", path + ".1", path}) {
        ASSERT_TRUE(fileExists(name)) << name;
        EXPECT_LE(fs::file_size(name), static_cast<std::uintmax_t>(limits.cap)) << name;
        EXPECT_EQ(modeOf(name), 0600u) << name;
        const Lines lines = fileLines(name);
        kept.insert(kept.end(), lines.begin(), lines.end());
    }
    // Each file moved on to says so first; each one left was full but for a line.
    for (const std::string& name : {path + ".2", path + ".1"})
        EXPECT_GT(fs::file_size(name), static_cast<std::uintmax_t>(limits.cap) - 100) << name;
    for (const std::string& name : {path + ".2", path + ".1", path})
        EXPECT_EQ(fileLines(name).front().rfind("==== continued from activity.log.1, the run "
                                                "started ",
                                                0),
                  0u)
            << fileLines(name).front();
    const Lines logged = loggedLines(kept);
    ASSERT_FALSE(logged.empty());
    ASSERT_LT(logged.size(), written.size());
    EXPECT_TRUE(std::equal(logged.begin(), logged.end(), written.end() - logged.size()))
        << "the kept lines are the newest, in order, with none missing";
}

// A run begins a new file only when the one there has grown to startNewAt: small runs share
// one; after a big one the next run starts afresh, the files before it moving up by one and
// the oldest going.
TEST(ActivityLogFileRotation, ARunBeginsANewFileOnlyOnAFileGrownToTheThreshold) {
    ensureApplication();
    const ActivityLogFile::Limits limits{1000, 100000, 3};
    struct Case {
        const char* name;
        std::size_t existingBytes; // in activity.log before the run
        bool newFile;
    };
    for (const Case& c : {Case{"small", 999, false}, Case{"at the threshold", 1000, true},
                          Case{"past it", 5000, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("activity.log");
        const std::string existing = std::string(c.existingBytes - 1, 'x') + "\n";
        writeText(path, existing);
        writeText(path + ".1", "one before\n");
        writeText(path + ".2", "two before\n");
        {
            ActivityLogFile file(QString::fromStdString(path), {}, limits);
            file.beginRun();
            file.write("the new run");
            file.endRun();
        }
        const Lines now = fileLines(path);
        ASSERT_GE(now.size(), 3u);
        EXPECT_EQ(now[now.size() - 2], "the new run");
        EXPECT_TRUE(startTime(now[now.size() - 3])) << now[now.size() - 3];
        EXPECT_FALSE(fileExists(path + ".3"));
        if (c.newFile) {
            EXPECT_EQ(now.size(), 3u) << "the new file begins with the run";
            EXPECT_EQ(readText(path + ".1"), existing);
            EXPECT_EQ(readText(path + ".2"), "one before\n");
        } else {
            EXPECT_EQ(readText(path).rfind(existing, 0), 0u) << "appended to";
            EXPECT_EQ(readText(path + ".1"), "one before\n");
            EXPECT_EQ(readText(path + ".2"), "two before\n");
        }
    }
}

// Where the log cannot be written, a run says so in one line of ours on the Log tab and goes
// on as before, with no box; the next run tries again (and says so again); once the place is
// fixed, the file is written again.
TEST_F(LogFileWindow, AnUnwritableLocationGivesOneLineAndTheCrawlGoesOn) {
    struct Case {
        const char* name;
        std::function<std::string()> stateHome; // prepares the place, names XDG_STATE_HOME
        std::function<void(const std::string& stateHome)> fix; // none: cannot be fixed
    };
    const auto removeLogFile = [](const std::string& state) {
        fs::remove_all(state + "/gleanery/activity.log");
    };
    std::vector<Case> cases{
        {"the state home is a plain file",
         [&] {
             writeText(path("plain"), "not a folder\n");
             return path("plain");
         },
         [&](const std::string& state) {
             fs::remove(state);
             fs::create_directories(state);
         }},
        {"a folder where the file goes",
         [&] {
             fs::create_directories(path("dirstate/gleanery/activity.log"));
             return path("dirstate");
         },
         removeLogFile},
        {"a pipe nobody reads where the file goes",
         [&] {
             fs::create_directories(path("pipestate/gleanery"));
             EXPECT_EQ(::mkfifo(path("pipestate/gleanery/activity.log").c_str(), 0600), 0);
             return path("pipestate");
         },
         removeLogFile},
        {"a file system that takes no folders", [] { return std::string("/proc/self"); }, {}},
    };
    // Permissions do not bind a superuser; the case is only a case for everybody else.
    if (::geteuid() != 0)
        cases.push_back({"a read-only folder",
                         [&] {
                             fs::create_directories(path("rostate/gleanery"));
                             fs::permissions(path("rostate/gleanery"),
                                             fs::perms::owner_read | fs::perms::owner_exec);
                             return path("rostate");
                         },
                         [](const std::string& state) {
                             fs::permissions(state + "/gleanery", fs::perms::owner_all);
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = c.stateHome();
        const ScopedEnv env("XDG_STATE_HOME", state);
        TfrmWebsite& w = openCrawlWindow();
        crawl(w);
        Lines tab = textLines(*w.textLog);
        EXPECT_EQ(troubleCount(tab), 1) << w.textLog->toPlainText().toStdString();
        EXPECT_NE(w.textLog->toPlainText().toStdString().find(troublePrefix + state +
                                                              "/gleanery/activity.log ("),
                  std::string::npos);
        EXPECT_EQ(w.imageList->count(), 2) << "the crawl went on";
        EXPECT_TRUE(boxes->shown().empty());

        crawl(w);
        tab = textLines(*w.textLog);
        EXPECT_EQ(troubleCount(tab), 2) << "the next run tried again";
        if (c.fix) {
            c.fix(state);
            crawl(w);
            EXPECT_EQ(troubleCount(textLines(*w.textLog)), 2);
            const Lines file = fileLines(state + "/gleanery/activity.log");
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(startTime(file.front())) << file.front();
            EXPECT_EQ(file[1].rfind("Looking for host...", 0), 0u) << file[1];
        }
        closeWindow();
        boxes->clear();
    }
}

// A write that fails in the middle of a run (the file may grow no more: a full disk looks the
// same) says so once; the file is off for the rest of the run and back with the next one.
TEST(ActivityLogHeld, AFailedWriteSaysSoOnceAndTheNextRunWritesAgain) {
    ensureApplication();
    TempDir dir;
    const std::string path = dir.file("activity.log");
    QPlainTextEdit text;
    ActivityLog& log = ActivityLog::of(&text);
    log.writeToFile(QString::fromStdString(path));
    log.runBegins();
    log.append("before the limit");
    log.file()->flush();
    const std::uintmax_t had = fs::file_size(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = had + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 5000; ++i)
        log.append(QString("past the limit %1").arg(i));
    log.runEnds();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    const Lines shown = textLines(text);
    EXPECT_EQ(troubleCount(shown), 1);
    EXPECT_EQ(shown.back(), "past the limit 4999") << "the log went on";
    EXPECT_TRUE(log.file()->isOff());
    EXPECT_LE(fs::file_size(path), had + 100);

    log.runBegins();
    log.append("the next run");
    log.runEnds();
    EXPECT_FALSE(log.file()->isOff());
    const Lines file = fileLines(path);
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(file[file.size() - 2], "the next run");
    EXPECT_TRUE(startTime(file[file.size() - 3])) << file[file.size() - 3];
    EXPECT_EQ(troubleCount(textLines(text)), 1);
}

// A link planted where the file goes is not followed, whether it leads to a file or nowhere:
// what it points at is neither written nor made, the link stays, the crawl goes on.
TEST_F(LogFileWindow, APlantedLinkIsNotFollowed) {
    struct Case {
        const char* name;
        bool targetExists;
    };
    for (const Case& c : {Case{"to a file", true}, Case{"to nowhere", false}}) {
        SCOPED_TRACE(c.name);
        const std::string target = path(std::string("target ") + c.name);
        if (c.targetExists)
            writeText(target, "someone else's\n");
        fs::create_directories(stateHome() + "/gleanery");
        fs::remove(logFile());
        fs::create_symlink(target, logFile());
        TfrmWebsite& w = openCrawlWindow();
        crawl(w);
        const Lines tab = textLines(*w.textLog);
        EXPECT_EQ(troubleCount(tab), 1) << w.textLog->toPlainText().toStdString();
        EXPECT_NE(w.textLog->toPlainText().indexOf("symbolic link"), -1);
        EXPECT_EQ(w.imageList->count(), 2) << "the crawl went on";
        closeWindow();
        EXPECT_TRUE(fs::is_symlink(logFile()));
        if (c.targetExists)
            EXPECT_EQ(readText(target), "someone else's\n");
        else
            EXPECT_FALSE(fileExists(target));
    }
}

// XDG_STATE_HOME when it is an absolute path; ~/.local/state when it is unset, empty or
// relative. The Log tab names the file, and the window's lines go there, on disk once the
// window is gone.
TEST_F(LogFileWindow, TheFileIsUnderTheStateHomeElseUnderHome) {
    const std::string home = path("home");
    const std::string fallback = home + "/.local/state/gleanery/activity.log";
    struct Case {
        const char* name;
        std::optional<std::string> stateHome;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"absolute", path("elsewhere"), path("elsewhere") + "/gleanery/activity.log"},
        {"absolute, ending in a slash", path("elsewhere") + "/",
         path("elsewhere") + "/gleanery/activity.log"},
        {"unset", std::nullopt, fallback},
        {"empty", std::string(), fallback},
        {"relative", std::string("relative/state"), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(ActivityLogFile::defaultPath().toStdString(), c.expected);
        TfrmWebsite& w = openWindow();
        const auto* label = w.tabLog->findChild<QLabel*>("logFileLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), "Full log: " + c.expected);
        const std::string line = std::string("a line for the ") + c.name + " case";
        w.addToLog(line);
        closeWindow();
        EXPECT_EQ(fileLines(c.expected).back(), line);
        EXPECT_FALSE(fileExists(path("relative")));
    }
}

} // namespace
