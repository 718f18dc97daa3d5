// One request of the client on one libcurl easy handle: its options, and the callbacks that
// record what happened for the client to report once libcurl's step has returned.
#pragma once

#include "curl_multi_loop.h"
#include "reply_headers.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct HopOptions {
    std::string url;
    bool head = false;
    std::string proxy; // empty: none (the environment's proxy variables are ignored too)
    int proxyPort = 0;
    int port = 0;
    long connectTimeoutMs = 0;
    long idleSeconds = 0; // a reply that stays silent this long fails
    std::string cookie;   // empty: no Cookie header
    bool sendLogin = false;
    std::string user;
    std::string password;
    std::string caInfo;
    std::int64_t maxBody = 0;
    std::FILE* file = nullptr; // the body goes here when set, else into text
    std::string* text = nullptr;
};

// What libcurl's callbacks saw. Written only by them (and by the end of the step).
struct HopRecord {
    bool dirty = false;     // something new since the client last looked
    bool resolved = false;  // an address was found and a socket opened for it
    bool connected = false; // the connection is ready and the request goes out
    bool done = false;
    CURLcode result = CURLE_OK;

    ReplyHeaders reply;

    std::int64_t bodyBytes = 0;
    bool tooLarge = false;
    int writeErrno = 0;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Easy handles kept by a client between its requests: resetting one costs far less than
// creating one. Only the handle is kept, never a connection (every request closes its own).
class EasyHandles {
public:
    EasyHandles() = default;
    ~EasyHandles();
    EasyHandles(const EasyHandles&) = delete;
    EasyHandles& operator=(const EasyHandles&) = delete;

    // A handle with none of a former request's options; nullptr if libcurl cannot make one.
    CURL* take();
    // Back from a request that is over and out of the multi handle.
    void give(CURL* easy);

private:
    std::vector<CURL*> spare_;
};

class CurlHop {
public:
    CurlHop(const HopOptions& options, CurlMultiLoop& loop, EasyHandles& handles);
    ~CurlHop();
    CurlHop(const CurlHop&) = delete;
    CurlHop& operator=(const CurlHop&) = delete;

    HopRecord& record() { return record_; }
    static HopRecord* recordOf(CURL* easy);

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int onPrereq(void* self, char* connIp, char* localIp, int connPort, int localPort);

    struct EasyReturn {
        EasyHandles* handles;
        void operator()(CURL* easy) const { handles->give(easy); }
    };

    HopOptions options_;
    HopRecord record_;
    CurlMultiLoop& loop_;
    std::unique_ptr<CURL, EasyReturn> easy_;
    bool added_ = false;
};
