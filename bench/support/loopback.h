// Small socket helpers of the benchmarks, all on 127.0.0.1.
#pragma once

#include <string>

// A port that was free a moment ago.
int freeLoopbackPort();
// Whether something accepts a connection on the port now.
bool acceptsConnections(int port);
// Sends the request on a connection of its own and returns everything the server sent until it
// closed (empty when nothing listens).
std::string fetchOnce(int port, const std::string& request);
// A connected socket to the port, or -1.
int connectLoopback(int port);
