// Writes down every event a TNMHTTP fires, in order, so tests can compare whole sequences.
#pragma once

#include "nmhttp.h"

#include <functional>
#include <string>
#include <vector>

class EventRecorder {
public:
    explicit EventRecorder(TNMHTTP& client);

    // One entry per event; a run of packet events is one "PacketRecvd" entry.
    std::vector<std::string> events;
    int packets = 0;
    // (bytes received, announced length) at each packet event.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Redirect targets in the order announced.
    std::vector<std::string> redirects;

    // Runs inside the named event, after it is recorded (to press Stop mid-request, say).
    std::function<void()> onPacket;
    std::function<void()> onAuthenticationNeeded;
    bool handleRedirect = false; // what the redirect handler answers

private:
    void add(const std::string& name);
    TNMHTTP& client_;
};
