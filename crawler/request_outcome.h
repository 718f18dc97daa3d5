// What one request of the walk came to, as a value: the client's events leave their marks on
// the engine while the request runs (a handler has nothing else to write to), and the request
// step takes them, and clears them, in one place once it is over.
#pragma once

#include <string>

struct RequestOutcome {
    bool hostInvalid = false;      // the host could not be looked up
    bool redirected = false;       // a redirect was followed (or stopped, below)
    std::string target;            // where the last redirect led
    bool redirectToWalked = false; // a page's redirect to a page walked: not followed
    bool arrived = false;          // a picture's success reply came
};
