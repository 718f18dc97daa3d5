// Fetching ahead: a request started by Prefetch and taken over by a later Get or Head of the
// same address gives exactly the events, body and figures of a request made then; anything
// that would send otherwise is asked afresh; a caller's stream gets each request's body alone.
#include "event_recorder.h"
#include "nmhttp.h"
#include "scripted_server.h"
#include "temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
using Events = std::vector<std::string>;

// Until the server has answered every request fetched ahead.
void settle(TNMHTTP& client, const ScriptedServer& server, std::size_t requests) {
    for (int i = 0; i < 2000 && server.requests().size() < requests; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    (void)client;
}

class Prefetch_ : public ::testing::Test {
protected:
    ScriptedServer server;
    TNMHTTP client;
    EventRecorder rec{client};
    TempDir dir;

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        client.MaxHostConnections = 4;
        server.set("/first.html", Reply::page("first"));
        client.Get(server.url("/first.html")); // the client has its connection cache
        rec.events.clear();
    }
};

// What a plain Get fires, by a fresh client, for comparison.
Events plainEvents(const ScriptedServer& server, const std::string& path, bool file,
                   const std::string& into) {
    TNMHTTP plain;
    plain.ReportLevel = 2;
    plain.InputFileMode = file;
    plain.Body = into;
    EventRecorder rec(plain);
    plain.Get(server.url(path));
    return rec.events;
}

TEST_F(Prefetch_, ATakenOverRequestFiresTheEventsOfARequestMadeThen) {
    struct Case {
        const char* name;
        Reply reply;
        bool file;
    };
    Reply missing = Reply::notFound();
    const Case cases[] = {
        {"a page", Reply::page("<html>ahead</html>"), false},
        {"a picture into a file", Reply::picture(std::string(5000, 'x'), "image/gif"), true},
        {"a 404", missing, false},
        {"a redirect, its next hop asked then", Reply::redirect("/first.html"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/ahead", c.reply);
        const std::string into = dir.file("ahead.bin");
        const Events expected = plainEvents(server, "/ahead", c.file, into);
        const std::string expectedBody = c.file ? fileBytes(into) : std::string();
        server.clearRequests();
        rec.events.clear();

        ASSERT_TRUE(client.Prefetch(server.url("/ahead"), TCmdType::CmdGET,
                                    c.file ? into : std::string(), std::string()));
        settle(client, server, 1);
        EXPECT_TRUE(rec.events.empty()) << "nothing is told before the request is made";
        client.InputFileMode = c.file;
        client.Body = into;
        const std::size_t taken = client.prefetchesTaken();
        client.Get(server.url("/ahead"));
        client.InputFileMode = false;
        EXPECT_EQ(client.prefetchesTaken(), taken + 1);
        EXPECT_EQ(rec.events, expected);
        if (c.file) {
            EXPECT_EQ(fileBytes(into), expectedBody);
        }
        // The request fetched ahead was the only one for it; a redirect's next hop came after.
        EXPECT_EQ(server.requests().size(), std::string(c.name).find("a redirect") == 0 ? 2u : 1u);
        EXPECT_EQ(client.prefetchCount(), 0u);
    }
}

TEST_F(Prefetch_, ARequestThatWouldSendSomethingElseAsksAfresh) {
    server.set("/c.html", Route([](const RecordedRequest& r) {
                   return Reply::page("cookie=" + r.header("Cookie"));
               }));
    ASSERT_TRUE(client.Prefetch(server.url("/c.html"), TCmdType::CmdGET, "", "a=1"));
    settle(client, server, 1);
    client.HeaderInfo.Cookie = "b=2";
    const std::size_t dropped = client.prefetchesDropped();
    client.Get(server.url("/c.html"));
    EXPECT_EQ(client.Body, "cookie=b=2");
    EXPECT_EQ(client.prefetchesDropped(), dropped + 1);
    EXPECT_EQ(server.requests().size(), 2u);

    // Another kind is another request: a HEAD does not take a GET fetched ahead.
    server.set("/h.gif", Reply::picture("GIF89a", "image/gif"));
    ASSERT_TRUE(client.Prefetch(server.url("/h.gif"), TCmdType::CmdGET, "", ""));
    client.Head(server.url("/h.gif"));
    EXPECT_EQ(client.prefetchCount(), 1u);
    client.DropPrefetches();
    EXPECT_EQ(client.prefetchCount(), 0u);
    // Nor does it take one twice for the same address.
    ASSERT_TRUE(client.Prefetch(server.url("/h.gif"), TCmdType::CmdGET, "", ""));
    EXPECT_FALSE(client.Prefetch(server.url("/h.gif"), TCmdType::CmdGET, "", ""));
    client.DropPrefetch(server.url("/h.gif"), TCmdType::CmdGET);
    EXPECT_EQ(client.prefetchCount(), 0u);
}

// A caller's descriptor holds the reply of the request that wrote it last, never a mix: a busy
// reply's page and then the picture asked once more, or a redirect's two hops.
TEST_F(Prefetch_, ACallersDescriptorHoldsOnlyTheLastReply) {
    server.set("/busy.gif", Reply::page(std::string(3000, 'b')));
    server.set("/moved.gif", Reply::redirect("/real.gif"));
    server.set("/real.gif", Reply::picture("GIF89a-real", "image/gif"));
    const std::string path = dir.file("body.part");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    client.InputFileMode = true;
    client.Body = path;
    client.BodyDescriptor = fd;
    client.Get(server.url("/busy.gif"));
    EXPECT_EQ(fileBytes(path), std::string(3000, 'b'));
    client.Get(server.url("/real.gif"));
    EXPECT_EQ(fileBytes(path), "GIF89a-real");
    client.Get(server.url("/busy.gif"));
    client.Get(server.url("/moved.gif"));
    EXPECT_EQ(fileBytes(path), "GIF89a-real");
    // Fetched ahead into it after it held another reply, and taken over.
    ASSERT_TRUE(client.Prefetch(server.url("/busy.gif"), TCmdType::CmdGET, path, "", fd));
    client.Get(server.url("/busy.gif"));
    EXPECT_EQ(fileBytes(path), std::string(3000, 'b'));
    client.Get(server.url("/real.gif"));
    EXPECT_EQ(fileBytes(path), "GIF89a-real");
    client.BodyDescriptor = -1;
    ::close(fd);
}
} // namespace
