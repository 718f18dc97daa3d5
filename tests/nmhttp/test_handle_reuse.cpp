// One client, many requests: nothing of a request may carry over into the next one, and each
// of them reports the very same events as a first request would.
#include "event_recorder.h"
#include "nmhttp.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

namespace {
using Events = std::vector<std::string>;

// Gives each test a fresh server and a client that has sent nothing yet. The declaration order
// matters: rec hooks into client, so client has to exist first, and members are destroyed in
// reverse, so the server outlives both.
class HandleReuse : public ::testing::Test {
protected:
    ScriptedServer server;
    TNMHTTP client;
    EventRecorder rec{client};

    void SetUp() override {
        client.ReportLevel = 2;
        client.InputFileMode = false;
        server.set("/page", Reply::page("<p>page</p>"));
    }
};

TEST_F(HandleReuse, EveryRequestFiresTheSameEventsInTheSameOrder) {
    const Events once{"Connect", "PacketRecvd", "Success", "Status Transaction Completed 200",
                      "Disconnect"};
    for (int i = 0; i < 6; ++i) {
        // The recorder only appends, so without this the second round would compare ten events
        // with five.
        rec.events.clear();
        client.Get(server.url("/page"));
        EXPECT_EQ(rec.events, once) << "request " << i;
        EXPECT_EQ(client.Body, "<p>page</p>");
    }
    // One request per Get: a hidden repeat would leave the events alike but raise this count.
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(HandleReuse, HeadThenGetFetchesTheBody) {
    client.Head(server.url("/page"));
    // A reply to HEAD has no body. If that mode stuck to the client, the Get below would come back
    // empty.
    EXPECT_EQ(client.bytesReceived(), 0);
    client.Get(server.url("/page"));
    EXPECT_EQ(client.Body, "<p>page</p>");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HandleReuse, CookieOfOneRequestIsNotSentWithTheNext) {
    client.HeaderInfo.Cookie = "visit=1";
    client.Get(server.url("/page"));
    client.HeaderInfo.Cookie.clear();
    client.Get(server.url("/page"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Cookie"), "visit=1");
    EXPECT_FALSE(requests[1].hasHeader("Cookie"));
}

TEST_F(HandleReuse, FailedRequestLeavesTheNextOneSound) {
    // The page is 11 characters long, so a limit of 4 ends this request with an exception.
    client.MaxBodyText = 4; // the page is longer: refused
    EXPECT_ANY_THROW(client.Get(server.url("/page")));
    client.MaxBodyText = 1 << 20;
    // Drops what the refused request recorded, so that back() below can only come from the second
    // one.
    rec.events.clear();
    client.Get(server.url("/page"));
    EXPECT_EQ(client.Body, "<p>page</p>");
    EXPECT_EQ(rec.events.back(), "Disconnect");
}
} // namespace
