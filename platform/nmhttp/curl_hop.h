// One request of the client on one libcurl easy handle: its options, and the callbacks that
// record what happened for the client to report once libcurl's step has returned.
#pragma once

#include "body_kind.h"
#include "curl_multi_loop.h"
#include "easy_handles.h"
#include "reply_headers.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <memory>
#include <chrono>
#include <string>

struct HopOptions {
    std::string url;
    bool head = false;
    std::string proxy; // empty: none (the environment's proxy variables are ignored too)
    int proxyPort = 0;
    int port = 0;
    long connectTimeoutMs = 0;
    long idleSeconds = 0; // a reply that stays silent this long fails
    // Once the reply has begun, fewer than trickleBytes in any trickleSeconds fail it too (a
    // server sending a byte a second is not silent, but would hold the crawl for ever).
    long trickleBytes = 0; // 0: no such rule
    long trickleSeconds = 0;
    std::string cookie;   // empty: no Cookie header
    bool sendLogin = false;
    std::string user;
    std::string password;
    std::string caInfo;
    std::int64_t maxBody = 0;
    std::FILE* file = nullptr; // the body goes here when set,
    int descriptor = -1;       // or here (written at once, no buffer of ours),
    std::string* text = nullptr; // else into text
    // Bodies of other kinds end once the headers (or, without a type, the first bytes) have
    // said what they are.
    BodyWanted wanted = BodyWanted::Any;
    // Ends a body early on its first bytes (TNMHTTP::BodyCut): asked after each block within
    // the first cutWithin bytes until it answers; true ends the transfer (the record's `cut`).
    std::string cutRule; // names the rule, for the request that would take this one over
    std::function<std::optional<bool>(std::string_view firstBytes)> cut;
    std::size_t cutWithin = 0;
    // A new connection even when the cache holds one for this host (the cache may still hold
    // connections made under other proxy settings).
    bool freshConnection = false;
};

// What libcurl's callbacks saw. Written only by them (and by the end of the step).
struct HopRecord {
    bool dirty = false;     // something new since the client last looked
    bool fetchedAhead = false; // started by Prefetch and not taken over yet
    bool resolved = false;  // an address was found and a new socket opened for it before the
                            // request had a connection (never for a reused connection)
    bool connected = false; // the connection, new or reused, is ready and the request goes out
    bool done = false;
    CURLcode result = CURLE_OK;

    ReplyHeaders reply;

    std::int64_t bodyBytes = 0;
    bool tooLarge = false;
    bool trickled = false; // ended by the trickle rule
    BodyKind bodyKind = BodyKind::Undecided; // as far as the body has told
    bool bodyRefused = false; // ended after its headers: a kind the request does not want
    bool cut = false;      // ended by the options' cut rule on the body's first bytes
    int writeErrno = 0;
    char errorText[CURL_ERROR_SIZE] = {};
};

// The transfer runs from construction; destruction takes it out of the multi handle. A
// connection goes back to the cache only after a complete reply: one whose transfer was cut
// short (stopped, failed, or left by an exception) is closed.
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
    // Counts bytes of the reply against the trickle rule; false when the transfer is to end.
    bool keepsPace(size_t n);

    struct EasyReturn {
        EasyHandles* handles;
        void operator()(CURL* easy) const { handles->give(easy); }
    };

    // What the callbacks need of the options; libcurl keeps copies of the rest.
    std::int64_t maxBody_;
    std::FILE* file_;
    int descriptor_;
    std::string* text_;
    BodyWanted wanted_;
    std::function<std::optional<bool>(std::string_view)> cut_; // empty once it has answered
    std::size_t cutWithin_;
    std::string firstBytes_; // what the cut rule has been shown so far
    long trickleBytes_;
    std::chrono::steady_clock::duration trickleWindow_;
    std::chrono::steady_clock::time_point windowStart_{};
    long windowBytes_ = 0;
    HopRecord record_;
    CurlMultiLoop& loop_;
    std::unique_ptr<CURL, EasyReturn> easy_;
    bool added_ = false;
};
