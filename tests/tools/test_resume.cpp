// A run of the built gleanery-crawl killed with SIGKILL in the middle of a request, at several
// points of the walk, then `--resume`d: the incoming folder ends as an uninterrupted run leaves
// it, the resumed run asks for nothing the killed one had finished (only the pages it was in the
// middle of, once each, before it goes on as the uninterrupted run went on), and a run that
// ended leaves nothing to resume.
#include "cli_test_support.h"
#include "crawl_process.h"

#include "scripted_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Pages in three levels, a picture met twice (fetched once), two pictures of one name (the
// second saved as -1), a page first met where the depth cuts it and met again nearer the start
// (walked again from its kept links), a link back to the start.
class ResumedRun : public ::testing::Test {
public:
    void SetUp() override {
        home = dir.file("home");
        fs::create_directories(home + "/tmp");
        transfer = dir.file("transfer");
        fs::create_directories(transfer);
        hive = dir.file("settings.reg");
        writeFile(hive, hiveText({hiveString("Transfer", transfer)}));

        page("/", "<IMG SRC=\"one.gif\"><A HREF=\"a.html\">a</A><A HREF=\"b.html\">b</A>"
                  "<A HREF=\"c.html\">c</A>");
        page("/a.html", "<IMG SRC=\"two.gif\"><IMG SRC=\"one.gif\"><A HREF=\"c.html\">c</A>"
                        "<A HREF=\"sub/d.html\">d</A>");
        page("/c.html", "<IMG SRC=\"three.gif\"><A HREF=\"e.html\">e</A>");
        page("/sub/d.html", "<IMG SRC=\"two.gif\"><A HREF=\"../b.html\">b</A>");
        page("/b.html", "<IMG SRC=\"four.jpg\"><A HREF=\"/\">home</A>");
        page("/e.html", "<IMG SRC=\"five.gif\">");
        picture("/one.gif", tinyGif());
        picture("/two.gif", tinyGif() + "2");
        picture("/sub/two.gif", tinyGif() + "22");
        picture("/three.gif", tinyGif() + "3");
        picture("/four.jpg", "\xFF\xD8\xFF" + std::string(3000, '4'));
        picture("/five.gif", tinyGif() + "5");
    }

    // Every request is counted; the one numbered killAt (from 1) kills the program asking.
    void page(const std::string& path, const std::string& html) {
        site.set(path, route(Reply::page(html)));
    }
    void picture(const std::string& path, const std::string& bytes) {
        site.set(path, route(Reply::picture(bytes, path.ends_with(".jpg") ? "image/jpeg"
                                                                          : "image/gif")));
    }
    Route route(Reply reply) {
        return [this, reply](const RecordedRequest&) {
            std::unique_lock<std::mutex> lock(mutex);
            if (++count == killAt) {
                changed.wait(lock, [this] { return child > 0; });
                ::kill(child, SIGKILL);
            }
            return reply;
        };
    }

    // `more` before the address: options of the run that --resume must give it back.
    Lines args(const std::string& incoming, const std::string& archive,
               const Lines& more = {}) const {
        Lines all{"--registry", hive, "--archive", archive, "--connections", "1", "--depth", "3",
                  "--incoming", incoming, "--yes"};
        all.insert(all.end(), more.begin(), more.end());
        all.push_back(site.url());
        return all;
    }

    // The run killed at the request numbered `at`; what the site was asked for until then.
    Lines killedRun(const Lines& arguments, int at) {
        site.clearRequests();
        {
            std::lock_guard<std::mutex> lock(mutex);
            count = 0;
            killAt = at;
            child = 0;
        }
        CrawlProcess run(arguments, home);
        {
            std::lock_guard<std::mutex> lock(mutex);
            child = run.pid();
        }
        changed.notify_all();
        EXPECT_EQ(run.finish(), 128 + SIGKILL) << run.out();
        std::lock_guard<std::mutex> lock(mutex);
        killAt = 0;
        child = 0;
        return requestLines(site);
    }

    CrawlResult resumed(const std::string& archive) {
        site.clearRequests();
        return runCrawl({"--registry", hive, "--archive", archive, "--resume"}, home);
    }

    // Every file's bytes, by name.
    static std::map<std::string, std::string> filesOf(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const std::string& name : fileNames(folder))
            files[name] = fileBytes(folder + "/" + name);
        return files;
    }

    TempDir dir;
    ScriptedServer site;
    std::string home;
    std::string transfer;
    std::string hive;
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    int killAt = 0;
    pid_t child = 0;
};

bool isPage(const std::string& request) {
    return request.ends_with("/") || request.ends_with(".html");
}

// With a picture met twice fetched once, and (--fetch-twice) fetched twice: an item acted on
// before the kill that is acted on again would show as a request and a file too many.
TEST_F(ResumedRun, KilledAnywhereEndsAsTheUninterruptedRun) {
    const std::vector<std::pair<Lines, Lines>> cases = {
        {{}, {"five.gif", "four.jpg", "one.gif", "three.gif", "two-1.gif", "two.gif"}},
        {{"--fetch-twice"},
         {"five.gif", "four.jpg", "one-1.gif", "one.gif", "three.gif", "two-1.gif", "two.gif"}},
    };
    int runs = 0;
    for (const auto& [more, names] : cases) {
        const std::string wholeIncoming = dir.file("whole" + std::to_string(++runs));
        site.clearRequests();
        const CrawlResult whole =
            runCrawl(args(wholeIncoming, dir.file(std::to_string(runs) + ".sqlite3"), more), home);
        ASSERT_EQ(whole.status, 0) << whole.err << whole.out;
        const Lines all = requestLines(site);
        const auto expected = filesOf(wholeIncoming);
        ASSERT_EQ(fileNames(wholeIncoming), names);
        // e.html is reached only from c.html walked again nearer the start, without a request.
        ASSERT_EQ(std::count(all.begin(), all.end(), "GET /c.html"), 1);
        ASSERT_EQ(std::count(all.begin(), all.end(), "GET /e.html"), 1);

        for (int at = 1; at <= static_cast<int>(all.size()); ++at) {
            SCOPED_TRACE("killed at request " + std::to_string(at) + ", " + all[at - 1] +
                         (more.empty() ? "" : ", " + more.front()));
            const std::string name = std::to_string(runs) + "-" + std::to_string(at);
            const std::string incoming = dir.file("in" + name);
            const std::string archive = dir.file("run" + name + ".sqlite3");
            const Lines before = killedRun(args(incoming, archive, more), at);
            ASSERT_EQ(before, Lines(all.begin(), all.begin() + at));

            const CrawlResult again = resumed(archive);
            ASSERT_EQ(again.status, 0) << again.err << again.out;
            const Lines after = requestLines(site);
            // First the pages that were open, each once, none of them finished; then the
            // rest, from the request the kill cut short, as the uninterrupted run asked.
            const Lines rest(all.begin() + at - 1, all.end());
            ASSERT_GE(after.size(), rest.size()) << again.out;
            const Lines reopened(after.begin(), after.end() - static_cast<long>(rest.size()));
            EXPECT_EQ(Lines(after.end() - static_cast<long>(rest.size()), after.end()), rest);
            for (const std::string& request : reopened) {
                EXPECT_TRUE(isPage(request)) << request;
                EXPECT_EQ(std::count(reopened.begin(), reopened.end(), request), 1) << request;
                EXPECT_NE(std::find(before.begin(), before.end() - 1, request), before.end() - 1)
                    << request << " was not asked for before";
            }
            EXPECT_LE(reopened.size(), 3u) << "more pages than the depth can hold open";
            EXPECT_EQ(filesOf(incoming), expected);

            // It ended: nothing is left to resume.
            const CrawlResult none = resumed(archive);
            EXPECT_EQ(none.status, 1);
            EXPECT_NE(none.err.find("no interrupted run to resume"), std::string::npos)
                << none.err;
            EXPECT_TRUE(requestLines(site).empty());
        }
    }
}

// Killed again while resumed, and resumed once more: still the uninterrupted run's files, no
// picture asked for twice.
TEST_F(ResumedRun, ResumedRunKilledAgainResumes) {
    const std::string wholeIncoming = dir.file("whole");
    ASSERT_EQ(runCrawl(args(wholeIncoming, dir.file("whole.sqlite3")), home).status, 0);
    const std::string incoming = dir.file("in");
    const std::string archive = dir.file("run.sqlite3");
    Lines asked = killedRun(args(incoming, archive), 5);
    asked.pop_back(); // cut short
    const Lines second =
        killedRun({"--registry", hive, "--archive", archive, "--resume"}, 4);
    asked.insert(asked.end(), second.begin(), second.end() - 1);
    const CrawlResult last = resumed(archive);
    ASSERT_EQ(last.status, 0) << last.err << last.out;
    const Lines third = requestLines(site);
    asked.insert(asked.end(), third.begin(), third.end());
    for (const std::string& request : asked) {
        if (!isPage(request)) {
            EXPECT_EQ(std::count(asked.begin(), asked.end(), request), 1) << request;
        }
    }
    EXPECT_EQ(filesOf(incoming), filesOf(wholeIncoming));
}

// Over six connections the pages and pictures ahead of the walk are on their way when the kill
// comes; the resumed run still ends with the uninterrupted run's files (see below for the one
// copy a kill at the wrong moment may leave).
TEST_F(ResumedRun, KilledWhileFetchingAheadEndsAsTheUninterruptedRun) {
    const Lines six{"--connections", "6"};
    const std::string wholeIncoming = dir.file("whole");
    ASSERT_EQ(runCrawl(args(wholeIncoming, dir.file("whole.sqlite3"), six), home).status, 0);
    const auto expected = filesOf(wholeIncoming);
    const int requests = static_cast<int>(requestLines(site).size());
    // Short of the last few: how many requests the lanes make may vary by one or two.
    for (int at = 1; at <= requests - 3; at += 2) {
        SCOPED_TRACE("killed at request " + std::to_string(at));
        const std::string incoming = dir.file("in" + std::to_string(at));
        const std::string archive = dir.file("run" + std::to_string(at) + ".sqlite3");
        killedRun(args(incoming, archive, six), at);
        const CrawlResult again = resumed(archive);
        ASSERT_EQ(again.status, 0) << again.err << again.out;
        // The one window left: a picture saved by the walk while a lane's request, sent
        // before, reached the server and the kill came, before the journal wrote it. Then
        // that picture is fetched again, a copy under the next -N name (the names after it
        // move on by one); no picture is lost.
        std::multiset<std::string> got, want;
        for (const auto& [name, bytes] : filesOf(incoming))
            got.insert(bytes);
        for (const auto& [name, bytes] : expected)
            want.insert(bytes);
        for (const std::string& bytes : want) {
            const auto it = got.find(bytes);
            ASSERT_NE(it, got.end()) << "a picture is missing\n" << again.out;
            got.erase(it);
        }
        EXPECT_LE(got.size(), 1u) << again.out;
        for (const std::string& bytes : got)
            EXPECT_EQ(want.count(bytes), 1u) << "not a copy";
    }
}

TEST_F(ResumedRun, NothingToResumeInAFreshArchive) {
    const CrawlResult none = resumed(dir.file("fresh.sqlite3"));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no interrupted run to resume"), std::string::npos) << none.err;
    EXPECT_TRUE(requestLines(site).empty());
}

} // namespace
