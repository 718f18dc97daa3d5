// TNMHTTP: the HTTP client the crawl talks to, on libcurl.
//
// Get and Head block their caller. While they wait, a nested Qt event loop runs, so the window,
// Stop and the gallery stay live; libcurl's multi interface is driven from socket notifiers and
// a timer of that loop. The events below are called from the Get or Head frame itself, on the
// caller's thread, never from inside libcurl: an exception thrown by a handler leaves Get or
// Head after the transfer has been torn down.
//
// Events of one request, in order (each hop of a redirect chain is one request):
//   OnHostResolved   the server's (or proxy's) host name was looked up for a new connection;
//                    not for a numeric host, nor on a reused connection
//   OnInvalidHost    the name could not be looked up; the request then fails with ESockError
//   OnConnect        the request has its connection, new or reused (a new one after the TLS
//                    handshake for https)
//   OnConnectionFailed  refused, timed out or stopped while connecting; then ESockError
//   OnPacketRecvd    after each block of the response body
//   OnRedirect       a 3xx reply (300 to 398) with a Location; requestAddress() is the new
//                    location; leave Handled false and the client requests it itself
//   OnSuccess        reply code below 299, body received
//   OnFailure        reply code above 399, body received
//   OnStatus         "Transaction Completed" after each OnSuccess, when ReportLevel >= 2
//   OnAuthenticationNeeded  after a request whose reply was 401 has ended (the handler may
//                    start new requests on this client)
//   OnDisconnect     a request that ran to its reply is done with its connection (which may
//                    stay open for the next request)
//
// Connections are kept. The client's requests share a small cache of idle connections
// (libcurl's own, in the client's multi handle): a request to a host and port that has one
// reuses it for as long as the server keeps it open, over http and https alike, and a new
// connection to a server seen before resumes its TLS session. A server that closed an idle
// connection costs nothing but a new one; the request does not fail for it.
// The events still belong to the request, not to the socket, and fire exactly as they did when
// every request opened a connection of its own. The program's texts and its walk are written
// per request ("Contacted ..., waiting for response..." once the request can go out, "Done."
// when it is over, and Stop's meaning read from the phase the request is in), and which
// connection carries a request is libcurl's choice, nothing the program can see or act on. So a
// reused connection still fires OnConnect (when libcurl hands it to the request) and
// OnDisconnect (when the request hands it back), and only a lookup that really happened fires
// OnHostResolved. Never reused: a connection made under other proxy settings (the cache is
// emptied when Proxy or ProxyPort change) and the connection of a transfer that was stopped or
// failed (closed at once, since half a reply may still be on its way).
//
// Fetching ahead. Prefetch starts a request at once, with no events, for a later Get or Head
// of the same address to take over: when that request finds one for its address, kind and body
// (the same file, or text), and would send exactly what it sent (cookie, login, proxy, port,
// limits), it waits for it instead of asking again, then fires every event of its first hop
// as its own, in the usual order (a body that arrived whole gives one OnPacketRecvd). Anything
// else drops it. So a caller that fetches ahead sees the same events, texts and rules as one
// that does not, in the order it makes its requests; only the time differs. MaxHostConnections
// caps the connections open to one host, the caller's own request included.
//
// Abort (Stop) works by phase: while the host is being looked up the request fails with
// ESockError; while connecting OnConnectionFailed fires and the request fails with ESockError;
// once connected (a reused connection is connected at once) it fails with EAbortError. Abort
// with nothing in progress does nothing.
//
// Safety rules kept by the client:
// - Only http and https are spoken, for requests and for redirects alike (at most 20 hops).
// - HeaderInfo.Cookie, when it is a cookie this client received, is sent only to the host that
//   set it. HeaderInfo.UserId and Password are bound to the host whose 401 reply came last
//   before they were filled in, and sent (Basic) only to that host. Both are decided per
//   request, never per connection: a reused connection carries only what its request may send.
// - A response body larger than the limit, or a server that stays silent too long, ends the
//   request with ESockError, so no hostile server makes it grow or hang without bound.
#pragma once

#include "body_kind.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct HopOptions; // how one request on the wire is made (curl_hop.h)
struct HopRecord;  // what one request on the wire saw (curl_hop.h)
struct UrlParts;   // an address as the client reads it (url_parts.h)

// Socket-level failure: lookup, connection, TLS, time-out, refused redirect, oversized body.
// what() holds the reason, libcurl's own text where libcurl gave one.
class ESockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The transfer was aborted (Abort) while data was being sent or received.
class EAbortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body file (InputFileMode) could not be created or written.
class EFCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body was ended on its first bytes by the caller's BodyCut rule; what arrived is in the
// body file.
class EBodyCut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A rule that ends a GET into a file as soon as the body's first bytes show it is not wanted
// (a picture whose header gives too small a size): `ends` answers from the bytes so far, empty
// while they do not tell, true to end; it is asked within the first `within` bytes only. The
// request then fails with EBodyCut, before any OnSuccess, and its connection is closed: the
// rest of the body is never read. `rule` names it: a request fetched ahead under another rule
// (or none) is not taken over.
struct TBodyCut {
    std::string rule; // empty: no rule
    std::function<std::optional<bool>(std::string_view firstBytes)> ends;
    std::size_t within = 0;
};

// The kind of request an OnSuccess or OnFailure reports.
enum class TCmdType { CmdGET, CmdHEAD };

// Header fields the caller sets before a request.
struct THeaderInfo {
    std::string Cookie;   // sent as the Cookie header (see the host rule above)
    std::string UserId;   // login for a site that answered 401
    std::string Password; // kept in memory only, never logged
};

// The socket-level half: proxy, time limit, report level, socket events, the last error.
class TPowersock {
public:
    TPowersock() = default;
    TPowersock(const TPowersock&) = delete;
    TPowersock& operator=(const TPowersock&) = delete;
    virtual ~TPowersock() = default;

    int Port = 0;        // > 0: used in place of the address's port; 0: the address decides
    int TimeOut = 10000; // milliseconds allowed to connect and between two blocks; 0: no
                         // limit of the caller's (IdleLimit still applies)
    int ReportLevel = 0; // OnStatus reports messages of this level and below
    std::string Proxy;   // proxy host name or address; empty: no proxy
    int ProxyPort = 0;   // 0: the proxy's default port (1080) unless Proxy names one

    // The number of the last socket-level condition recorded: 10035 (would block) after an
    // ordinary transfer, 10057 (not connected) after a body that ended when the server
    // closed, 10061 refused, 10060 timed out, 11001 host not found, 10054 reset, 10053
    // aborted, 10055 body too large, 10004 stopped by Abort, 0 before any request.
    int GetLastErrorNo() const { return lastErrorNo_; }

    std::function<void()> OnHostResolved;
    std::function<void(bool& handled)> OnInvalidHost;
    std::function<void()> OnConnect;
    std::function<void()> OnConnectionFailed;
    std::function<void()> OnPacketRecvd;
    std::function<void(const std::string& status)> OnStatus;
    std::function<void()> OnDisconnect;

protected:
    int lastErrorNo_ = 0;
};

// Must outlive every Get or Head it is running (its events may not destroy it).
class TNMHTTP : public TPowersock {
public:
    TNMHTTP();
    ~TNMHTTP() override;

    // InputFileMode true: Body is the path of the file the response body is written to
    // (created or replaced at the start of each request). False: Body receives the body text
    // (emptied at the start of each request).
    std::string Body = "down.html";
    std::string Header = "Head.txt"; // only with OutputFileMode, which is never used
    bool InputFileMode = true;
    bool OutputFileMode = false;
    // InputFileMode with a descriptor of the caller's (open for writing on the file Body names,
    // at its start, empty or written only by this client): the body goes there, saving an open
    // and a close per request; the client never closes it. -1: the client opens Body itself.
    int BodyDescriptor = -1;
    // What a GET into Body's text reads: a final reply of another kind (see body_kind.h) ends
    // after its headers, as a success with an empty Body and bodyRefused() true. Bodies
    // written to a file are always read.
    BodyWanted AcceptBody = BodyWanted::Any;
    THeaderInfo HeaderInfo;

    // The rule that ends this client's GETs into a file early (see TBodyCut).
    using BodyCut = TBodyCut;
    BodyCut Cut;

    // Block until the reply is complete, redirects followed. Throw ESockError, EAbortError or
    // EFCreateError (body file). HTTP error replies are not failures: they fire OnFailure.
    void Get(const std::string& url);
    void Head(const std::string& url);
    // Stop the request in progress (see the phases above). Never throws.
    void Abort();
    // A Get or Head is in progress (its events may be running now).
    bool requestInProgress() const;
    // The login now in HeaderInfo was given for the host whose 401 came last (the login
    // dialog's OK): it is sent there, even when another host had the same login before.
    void confirmLogin();
    // The user refused the login the host whose 401 came last asks for: the login bound to that
    // host (one refused there, say) is dropped, so no later request sends it again.
    void refuseLogin();

    // Starts fetching `url` ahead (see above), sending `cookie` as HeaderInfo.Cookie would be
    // and the login as HeaderInfo holds it now. bodyFile: where the body goes (a later request
    // takes it over with InputFileMode and that Body); empty: into text. False when it could
    // not start (an address the client refuses, a file it cannot write, proxy settings changed
    // since the last request, or one already fetched ahead for this address and kind).
    bool Prefetch(const std::string& url, TCmdType kind, const std::string& bodyFile,
                  const std::string& cookie, int descriptor = -1, const BodyCut& cut = {});
    // Ends what is fetched ahead and not taken over: the one for url and kind, or all of them.
    void DropPrefetch(const std::string& url, TCmdType kind);
    void DropPrefetches();
    // Fetched ahead and not taken over: how many, and the body text they hold.
    std::size_t prefetchCount() const;
    std::size_t prefetchedTextBytes() const;
    // The reply code of the one fetched ahead for url and kind: 0 while it has none, -1 when
    // there is none.
    int prefetchReplyCode(const std::string& url, TCmdType kind) const;
    // The text of the page fetched ahead for url (a GET into text), once it has arrived whole
    // with a success reply; null before, and for anything else.
    const std::string* prefetchedText(const std::string& url) const;
    // Since the client was made: requests that took over one fetched ahead, and ones dropped
    // without being taken over (the walk did not ask for them, or would send something else).
    std::size_t prefetchesTaken() const;
    std::size_t prefetchesDropped() const;
    // Connections open to one host at once, requests fetched ahead included.
    int MaxHostConnections = 1;
    // A request fetched ahead has ended (its lane is free): called from the event loop soon
    // after, also while a Get or Head waits, never from inside one of its events.
    std::function<void()> OnPrefetchDone;

    std::function<void(bool& handled)> OnRedirect;
    std::function<void()> OnAuthenticationNeeded;
    std::function<void(TCmdType)> OnSuccess;
    std::function<void(TCmdType)> OnFailure;

    // Read back during and after a request.
    const std::string& requestAddress() const; // the address asked for; after a redirect, the
                                               // new location
    const std::string& receivedCookie() const; // Set-Cookie value of this request's replies,
                                               // empty when none set one
    std::int64_t announcedLength() const;      // Content-Length of the reply, 0 when absent
    std::int64_t bytesReceived() const;        // body bytes of the reply received so far
    int replyCode() const;                     // status code of the last reply, 0 before one
    const std::string& retryAfter() const;     // its Retry-After, as sent; empty when none
    const std::string& realm() const;          // its WWW-Authenticate's realm; empty when none
    bool timedOut() const;                     // the last connection attempt ran out of time
    const std::string& contentType() const;    // the last reply's Content-Type, as sent
    BodyKind bodyKind() const;                 // what its body is (Page when it could not tell)
    bool bodyRefused() const;                  // its body was not read (AcceptBody)

    // Limits that keep a hostile server in check; a larger body ends the request with
    // ESockError. Defaults: 32 MiB for a page held in Body, 1 GiB for a file.
    std::int64_t MaxBodyText = std::int64_t{32} << 20;
    std::int64_t MaxBodyFile = std::int64_t{1} << 30;
    // With TimeOut 0, a server that sends nothing for this long ends the request.
    int IdleLimit = 120000; // milliseconds
    // A reply under way that brings fewer than TrickleBytes in TrickleSeconds ends as a
    // time-out too: a byte a second is not silence, but no crawl should wait on it.
    int TrickleBytes = 1024; // 0: no such rule
    int TrickleSeconds = 30;

    // Certificate authorities for https: empty uses the system's store. Tests point it at
    // the certificate of their own local server.
    std::string CAInfo;

private:
    struct State;
    struct ActiveRequest; // one Get or Head in progress
    struct Prefetched;    // one request fetched ahead
    std::unique_ptr<State> state_;

    // Get and Head, and the steps of one request in the order it takes them.
    void run(const std::string& url, TCmdType kind);
    void startRequest(const std::string& url, TCmdType kind, ActiveRequest& request,
                      Prefetched* ahead);
    UrlParts checkedTarget(const std::string& address, const ActiveRequest& request);
    // What a hop of this request sends, its body's destination aside.
    HopOptions sendOptions(const UrlParts& target, TCmdType kind, bool toFile) const;
    HopOptions hopOptions(const UrlParts& target, ActiveRequest& request, bool bodyTakenOver);
    // The request fetched ahead for the first hop, when it sent what this hop would; else it
    // is dropped and null comes back.
    std::unique_ptr<Prefetched> adoptable(std::unique_ptr<Prefetched> ahead,
                                          const UrlParts& target, ActiveRequest& request);
    HopRecord transfer(HopOptions options, const UrlParts& target, ActiveRequest& request,
                       Prefetched* ahead);
    [[noreturn]] void abandon(const ActiveRequest& request);
    [[noreturn]] void fail(const HopRecord& record);
    void takeReply(const HopRecord& done, const UrlParts& target, const ActiveRequest& request);
    UrlParts nextHop(const UrlParts& from, const std::string& location, int redirects);
    bool announceRedirect();
    void finishBody(ActiveRequest& request);
    void announceOutcome(TCmdType kind, int status);
};
