// A run stopped by the user at several points, then resumed from the archive by an engine of
// its own (a new program): the incoming folder ends as an uninterrupted run leaves it, and the
// resumed run asks for no picture the stopped one had fetched, and for no page but the ones it
// was in the middle of.
#include "engine_fixture.h"
#include "picture_archive.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace {
using Kind = HostEvent::Kind;

bool isPage(const std::string& request) {
    return request.ends_with("/") || request.ends_with(".html");
}

class ResumeTest : public EngineTest {
protected:
    ResumeTest() {
        host.connections = 1;
        host.recurseDepth = "3";
        site.page("/", "<IMG SRC=\"one.gif\"><A HREF=\"a.html\">a</A><A HREF=\"b.html\">b</A>");
        site.page("/a.html", "<IMG SRC=\"two.gif\"><IMG SRC=\"one.gif\">"
                             "<A HREF=\"sub/c.html\">c</A>");
        site.page("/sub/c.html", "<IMG SRC=\"two.gif\"><IMG SRC=\"three.gif\">");
        site.page("/b.html", "<IMG SRC=\"four.gif\"><A HREF=\"a.html\">a</A>");
        site.picture("/one.gif", gifBytes() + "1");
        site.picture("/two.gif", gifBytes() + "2");
        site.picture("/sub/two.gif", gifBytes() + "22");
        site.picture("/sub/three.gif", gifBytes() + "3");
        site.picture("/four.gif", gifBytes() + "4");
    }

    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const std::string& name : incomingFiles())
            all[name] = fileBytes(incoming() + "/" + name);
        return all;
    }
};

TEST_F(ResumeTest, AStoppedRunResumesWhereItWas) {
    std::map<std::string, std::string> whole;
    Lines all;
    {
        PictureArchive archive(dirs.file("whole.sqlite3"));
        host.pictureArchive = &archive;
        runFrom(site.url("/"));
        whole = files();
        all = site.requested();
        host.pictureArchive = nullptr;
    }
    // The recording host fetches a picture met twice twice: one-1.gif.
    ASSERT_EQ(whole.size(), 6u) << join(logLines());

    // Stopped as a picture is listed (it is saved: done), and in the middle of a transfer.
    struct Case {
        const char* listed;
        bool inTransfer;
    };
    for (const Case& c : {Case{"one.gif", false}, Case{"two.gif", false},
                          Case{"two-1.gif", true}, Case{"three.gif", false},
                          Case{"four.gif", false}, Case{"one.gif", true}}) {
        SCOPED_TRACE(std::string("stopped at ") + c.listed + (c.inTransfer ? ", next" : ""));
        emptyIncoming();
        site.clearRequests();
        host.clear();
        const std::string path = dirs.file(std::string(c.listed) + ".sqlite3");
        PictureArchive archive(path);
        host.pictureArchive = &archive;
        bool stopNext = false;
        onFirst(Kind::PictureListed, c.listed, [&] {
            if (c.inTransfer)
                stopNext = true;
            else
                crawl.btnStopClick();
        });
        onFirst([&](const HostEvent& e) {
            return stopNext && e.kind == Kind::Log && e.text.rfind("Fetching image ", 0) == 0;
        }, [&] { later([&] { crawl.btnStopClick(); }); });
        runFrom(site.url("/"));
        ASSERT_TRUE(logHas("Aborted by user.")) << join(logLines());
        const Lines before = site.requested();

        site.clearRequests();
        host.clear();
        SiteCrawl resumed{host};
        ASSERT_TRUE(resumed.resumeLastRun()) << join(logLines());
        const Lines after = site.requested();
        EXPECT_EQ(files(), whole) << join(logLines());
        for (const std::string& request : after) {
            if (isPage(request))
                continue;
            EXPECT_EQ(std::count(before.begin(), before.end(), request) +
                          std::count(after.begin(), after.end(), request),
                      std::count(all.begin(), all.end(), request))
                << request << " fetched again";
        }
        // Every page of this site is walked once: a page asked for again is one the stopped
        // run was in the middle of, and there are at most as many as the depth holds open.
        int reopened = 0;
        for (const std::string& request : after) {
            if (!isPage(request))
                continue;
            EXPECT_EQ(std::count(after.begin(), after.end(), request), 1) << request;
            reopened += std::count(before.begin(), before.end(), request) > 0;
        }
        EXPECT_LE(reopened, 3);
        // It ended: nothing is left to resume.
        host.clear();
        SiteCrawl again{host};
        EXPECT_FALSE(again.resumeLastRun());
        EXPECT_TRUE(logHas("No interrupted run to resume."));
        host.pictureArchive = nullptr;
    }
}
} // namespace
