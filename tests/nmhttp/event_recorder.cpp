/*
 * Turns the client's callbacks into one ordered list of strings, with packet progress and redirect
 * targets kept beside it. The handlers hold this recorder's address and read the client through
 * the stored reference, so the recorder must stay where it was built and outlive the requests it
 * listens to.
 */
#include "event_recorder.h"

#include <gtest/gtest.h>

EventRecorder::EventRecorder(TNMHTTP& client) : client_(client) {
    client.OnHostResolved = [this] { add("HostResolved"); };
    client.OnInvalidHost = [this](bool& handled) {
        EXPECT_FALSE(handled);
        add("InvalidHost");
    };
    client.OnConnect = [this] { add("Connect"); };
    client.OnConnectionFailed = [this] { add("ConnectionFailed"); };
    client.OnPacketRecvd = [this] {
        ++packets;
        // Every packet adds a pair here even when its name is folded below: three packets in a row
        // give three pairs but one "PacketRecvd".
        progress.emplace_back(client_.bytesReceived(), client_.announcedLength());
        if (events.empty() || events.back() != "PacketRecvd")
            add("PacketRecvd");
        if (onPacket)
            onPacket();
    };
    client.OnRedirect = [this](bool& handled) {
        EXPECT_FALSE(handled);
        redirects.push_back(client_.requestAddress());
        add("Redirect");
        handled = handleRedirect;
    };
    client.OnSuccess = [this](TCmdType kind) {
        add(kind == TCmdType::CmdHEAD ? "Success(HEAD)" : "Success");
    };
    client.OnFailure = [this](TCmdType kind) {
        add(kind == TCmdType::CmdHEAD ? "Failure(HEAD)" : "Failure");
    };
    client.OnStatus = [this](const std::string& status) {
        // The reply code is read while the event runs, so "Transaction Completed" after a 200
        // reply becomes "Status Transaction Completed 200".
        add("Status " + status + " " + std::to_string(client_.replyCode()));
    };
    client.OnDisconnect = [this] { add("Disconnect"); };
    client.OnAuthenticationNeeded = [this] {
        add("AuthenticationNeeded");
        if (onAuthenticationNeeded)
            onAuthenticationNeeded();
    };
}

void EventRecorder::add(const std::string& name) {
    events.push_back(name);
}
