// The libcurl easy handles a client keeps between its requests, and the TLS sessions they share.
#pragma once

#include <curl/curl.h>

#include <vector>

// Resetting a handle costs far less than creating one. Every handle of the client joins one
// session store, so a new connection to a server seen before resumes its TLS session instead
// of a full handshake, whichever handle made the first one. Connections are not kept here: they
// live in the multi handle's cache (curl_multi_loop.h).
class EasyHandles {
public:
    EasyHandles();
    ~EasyHandles();
    EasyHandles(const EasyHandles&) = delete;
    EasyHandles& operator=(const EasyHandles&) = delete;

    // A handle with none of a former request's options, in the shared session store; nullptr
    // if libcurl cannot make one.
    CURL* take();
    // Back from a request that is over and out of the multi handle.
    void give(CURL* easy);

private:
    CURLSH* sessions_ = nullptr; // null: each handle keeps its own sessions
    std::vector<CURL*> spare_;
};
