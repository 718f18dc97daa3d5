#include "nmhttp.h"

#include "curl_hop.h"
#include "curl_multi_loop.h"
#include "hop_target.h"
#include "reply_headers.h"
#include "send_rules.h"
#include "socket_errors.h"
#include "url_parts.h"

#include <curl/curl.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
constexpr int kMaxRedirects = 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Once for the program. A plain static, not std::call_once: this runs before every request,
// and call_once costs a couple of thousand instructions each time even when long done.
void initCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw ESockError("libcurl could not be initialised");
}

std::string cannotWrite(const std::string& path, int error) {
    return "Cannot create file \"" + path + "\". " + std::strerror(error);
}
} // namespace

// One Get or Head in progress: where it stands, for Abort, and where its body goes.
struct TNMHTTP::ActiveRequest {
    // Where the request stood when Abort came; later steps of libcurl do not change it.
    enum class Phase { None, Lookup, Connect, Transfer };
    Phase abortedIn = Phase::None;
    bool finished = false; // the reply is complete; only its events are left
    HopRecord* hop = nullptr;

    TCmdType kind = TCmdType::CmdGET;
    File file;        // InputFileMode: the body file, open until the reply is complete
    int descriptor = -1; // or the caller's BodyDescriptor
    bool written = false; // a hop has written into the file
    bool toFile() const { return file || descriptor >= 0; }
    std::string text; // otherwise: the body of the hop in progress
    // A numeric proxy needs no lookup, so its request has no host-resolved event.
    bool proxyNumeric = false;
};

// A request fetched ahead: its transfer, running or done, and the body it brings.
struct TNMHTTP::Prefetched {
    std::string url;
    TCmdType kind = TCmdType::CmdGET;
    std::string bodyFile; // empty: the body is text
    HopOptions sent; // what it sent, for the request that would take it over
    File file;
    int descriptor = -1; // the caller's, when not file
    std::string text;
    std::optional<CurlHop> hop;
};

namespace {
// Everything a hop sends and every limit it runs under; where the body goes is not compared.
bool sendsTheSame(const HopOptions& a, const HopOptions& b) {
    return a.url == b.url && a.head == b.head && a.proxy == b.proxy &&
           a.proxyPort == b.proxyPort && a.port == b.port &&
           a.connectTimeoutMs == b.connectTimeoutMs && a.idleSeconds == b.idleSeconds &&
           a.trickleBytes == b.trickleBytes && a.trickleSeconds == b.trickleSeconds &&
           a.cookie == b.cookie && a.sendLogin == b.sendLogin && a.user == b.user &&
           a.password == b.password && a.caInfo == b.caInfo && a.maxBody == b.maxBody &&
           a.wanted == b.wanted && a.cutRule == b.cutRule;
}

void applyCut(HopOptions& options, const TNMHTTP::BodyCut& cut) {
    if (cut.rule.empty() || !cut.ends || options.head)
        return;
    options.cutRule = cut.rule;
    options.cut = cut.ends;
    options.cutWithin = cut.within;
}
} // namespace

struct TNMHTTP::State {
    EasyHandles easyHandles; // outlives the multi handle and every request
    // Its connection cache serves every request of this client; replaced (so emptied) when
    // the proxy settings change.
    std::unique_ptr<CurlMultiLoop> loop;
    std::vector<ActiveRequest*> active; // innermost last
    SendRules rules;

    // The proxy settings the cached connections were made under, and whether the cache still
    // holds connections made under earlier ones.
    std::string cachedProxy;
    int cachedProxyPort = 0;
    bool cacheStale = false;

    std::string requestAddress;
    std::string receivedCookie;
    std::int64_t announcedLength = 0;
    std::int64_t bytesReceived = 0;
    int replyCode = 0;
    std::string retryAfter;
    std::string realm;
    bool timedOut = false;
    std::string contentType;
    BodyKind bodyKind = BodyKind::Page;
    bool bodyRefused = false;

    // Fetched ahead and not taken over yet. After the loop: they go before it does.
    std::vector<std::unique_ptr<Prefetched>> prefetched;
    std::size_t taken = 0;
    std::size_t dropped = 0;
    // The caller's descriptor a request last wrote into, and the file it was given for (a
    // descriptor number comes back for the next file once closed).
    int descriptorWritten = -1;
    std::string descriptorFile;
    bool wroteInto(int descriptor, const std::string& file) const {
        return descriptor == descriptorWritten && file == descriptorFile;
    }
    void writing(int descriptor, const std::string& file) {
        descriptorWritten = descriptor;
        descriptorFile = file;
    }

    void dropPrefetched(std::vector<std::unique_ptr<Prefetched>>::iterator it) {
        ++dropped;
        prefetched.erase(it);
    }
    void dropPrefetched() {
        dropped += prefetched.size();
        prefetched.clear();
    }

    // A transfer libcurl has finished. Its request sees it once the event it was handled in
    // has returned.
    void finished(CURL* easy, CURLcode result) {
        if (HopRecord* r = CurlHop::recordOf(easy)) {
            r->done = true;
            r->result = result;
            r->dirty = true;
            // A lane is free: its owner hears of it from the event loop, never from here.
            if (r->fetchedAhead && aheadDone)
                aheadDone->start();
        }
    }
    // Fires OnPrefetchDone from the event loop after a request fetched ahead has ended.
    std::unique_ptr<QTimer> aheadDone;

    // The multi handle the next hop runs on. A connection is never reused under other proxy
    // settings than it was made under: when they change, the cache is emptied by starting a
    // new multi handle. While a hop of an outer request still runs on the old one, that has to
    // wait, and each hop asks for a fresh connection meanwhile.
    CurlMultiLoop& loopFor(const std::string& proxy, int proxyPort, bool& freshConnection) {
        if (proxy != cachedProxy || proxyPort != cachedProxyPort) {
            cachedProxy = proxy;
            cachedProxyPort = proxyPort;
            cacheStale = true;
        }
        const bool hopRunning =
            std::any_of(active.begin(), active.end(), [](const ActiveRequest* a) { return a->hop; });
        if (cacheStale && !hopRunning) {
            dropPrefetched(); // their transfers run on the loop that goes, under the old settings
            loop.reset();
            cacheStale = false;
        }
        if (!loop) {
            loop = std::make_unique<CurlMultiLoop>(
                [this](CURL* easy, CURLcode result) { finished(easy, result); });
        }
        freshConnection = cacheStale;
        return *loop;
    }
};

TNMHTTP::TNMHTTP() : state_(std::make_unique<State>()) {}

TNMHTTP::~TNMHTTP() = default;

void TNMHTTP::Get(const std::string& url) {
    run(url, TCmdType::CmdGET);
}

void TNMHTTP::Head(const std::string& url) {
    run(url, TCmdType::CmdHEAD);
}

void TNMHTTP::Abort() {
    using Phase = ActiveRequest::Phase;
    for (ActiveRequest* a : state_->active) {
        if (a->finished || a->abortedIn != Phase::None || (a->hop && a->hop->done))
            continue;
        // A reused connection is connected without a lookup or a socket of its own.
        if (!a->hop || a->hop->connected)
            a->abortedIn = Phase::Transfer; // or between two hops of a redirect
        else if (!a->hop->resolved)
            a->abortedIn = Phase::Lookup;
        else
            a->abortedIn = Phase::Connect;
    }
}

void TNMHTTP::confirmLogin() {
    state_->rules.loginConfirmed(HeaderInfo.UserId, HeaderInfo.Password);
}

const std::string& TNMHTTP::requestAddress() const {
    return state_->requestAddress;
}
const std::string& TNMHTTP::receivedCookie() const {
    return state_->receivedCookie;
}
std::int64_t TNMHTTP::announcedLength() const {
    return state_->announcedLength;
}
std::int64_t TNMHTTP::bytesReceived() const {
    return state_->bytesReceived;
}
int TNMHTTP::replyCode() const {
    return state_->replyCode;
}
const std::string& TNMHTTP::retryAfter() const {
    return state_->retryAfter;
}

const std::string& TNMHTTP::realm() const {
    return state_->realm;
}

void TNMHTTP::refuseLogin() {
    if (state_->rules.wouldSendLogin(state_->rules.askedBy(), HeaderInfo.UserId,
                                     HeaderInfo.Password)) {
        HeaderInfo.UserId.clear();
        HeaderInfo.Password.clear();
    }
}
bool TNMHTTP::timedOut() const {
    return state_->timedOut;
}
bool TNMHTTP::requestInProgress() const {
    return !state_->active.empty();
}
const std::string& TNMHTTP::contentType() const {
    return state_->contentType;
}
BodyKind TNMHTTP::bodyKind() const {
    return state_->bodyKind;
}
bool TNMHTTP::bodyRefused() const {
    return state_->bodyRefused;
}

void TNMHTTP::run(const std::string& url, TCmdType kind) {
    State& s = *state_;
    // One fetched ahead for this address, kind and body is this request's first hop, if it
    // turns out to have sent what this hop would.
    std::unique_ptr<Prefetched> ahead;
    for (auto it = s.prefetched.begin(); it != s.prefetched.end(); ++it) {
        Prefetched& p = **it;
        if (p.url != url || p.kind != kind)
            continue;
        if (InputFileMode ? p.bodyFile == Body : p.bodyFile.empty()) {
            ahead = std::move(*it);
            s.prefetched.erase(it);
        } else {
            s.dropPrefetched(it);
        }
        break;
    }
    ActiveRequest request;
    startRequest(url, kind, request, ahead.get());
    s.active.push_back(&request);
    struct Unlist {
        std::vector<ActiveRequest*>& active;
        ActiveRequest* me;
        ~Unlist() { active.erase(std::remove(active.begin(), active.end(), me), active.end()); }
    } unlist{s.active, &request};

    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        const UrlParts target = checkedTarget(address, request);
        if (ahead)
            ahead = adoptable(std::move(ahead), target, request);
        HopOptions options = hopOptions(target, request, ahead != nullptr);
        const HopRecord done = transfer(std::move(options), target, request, ahead.get());
        ahead.reset();
        takeReply(done, target, request);
        if (isRedirectWithoutLocation(done.reply)) {
            lastErrorNo_ = kSocketInvalidArgument;
            throw ESockError("Redirect (" + std::to_string(done.reply.status) +
                             ") without a Location");
        }
        if (!isRedirect(done.reply)) {
            finishBody(request);
            announceOutcome(kind, done.reply.status);
            return;
        }
        const UrlParts next = nextHop(target, done.reply.location, redirects);
        s.requestAddress = next.url;
        if (announceRedirect())
            return;
        address = next.url;
    }
}

void TNMHTTP::startRequest(const std::string& url, TCmdType kind, ActiveRequest& request,
                           Prefetched* ahead) {
    if (!QCoreApplication::instance())
        throw std::logic_error("TNMHTTP needs a running Qt application");
    initCurlOnce();
    State& s = *state_;

    s.requestAddress = url;
    // The cookie relayed by this request keeps its setter for all of its hops.
    s.rules.relaying(HeaderInfo.Cookie);
    s.receivedCookie.clear();
    s.announcedLength = 0;
    s.bytesReceived = 0;
    s.replyCode = 0;
    s.retryAfter.clear();
    s.realm.clear();
    s.timedOut = false;
    s.contentType.clear();
    s.bodyKind = BodyKind::Page;
    s.bodyRefused = false;

    request.kind = kind;
    if (InputFileMode && ahead && (ahead->file || ahead->descriptor >= 0)) {
        // The file is the one being written ahead; a hop that does not take the transfer
        // over starts it afresh.
        request.file = std::move(ahead->file);
        request.descriptor = ahead->descriptor;
        request.written = true;
        if (request.descriptor >= 0)
            s.writing(request.descriptor, Body);
    } else if (InputFileMode && BodyDescriptor >= 0) {
        request.descriptor = BodyDescriptor;
        // A descriptor an earlier request wrote into starts afresh too.
        request.written = s.wroteInto(BodyDescriptor, Body);
    } else if (InputFileMode) {
        request.file.reset(std::fopen(Body.c_str(), "wb"));
        if (!request.file)
            throw EFCreateError(cannotWrite(Body, errno));
    } else {
        Body.clear();
    }

    if (!Proxy.empty()) {
        std::string error;
        const std::string proxyUrl =
            Proxy.find("://") == std::string::npos ? "http://" + Proxy : Proxy;
        if (auto p = parseUrl(proxyUrl, error))
            request.proxyNumeric = p->numericHost;
    }
}

UrlParts TNMHTTP::checkedTarget(const std::string& address, const ActiveRequest& request) {
    std::string refusal;
    auto target = requestTarget(address, refusal);
    if (!target) {
        lastErrorNo_ = kSocketInvalidArgument;
        throw ESockError(refusal);
    }
    // Stopped between two hops of a redirect.
    if (request.abortedIn != ActiveRequest::Phase::None)
        abandon(request);
    return *target;
}

HopOptions TNMHTTP::sendOptions(const UrlParts& target, TCmdType kind, bool toFile) const {
    HopOptions options;
    options.url = target.url;
    options.head = kind == TCmdType::CmdHEAD;
    options.proxy = Proxy;
    options.proxyPort = ProxyPort;
    options.port = Port;
    options.caInfo = CAInfo;
    const long idleMs = TimeOut > 0 ? TimeOut : IdleLimit;
    options.connectTimeoutMs = idleMs;
    options.idleSeconds = std::max(1L, (idleMs + 999) / 1000);
    options.trickleBytes = TrickleBytes;
    options.trickleSeconds = TrickleSeconds;
    options.maxBody = toFile ? MaxBodyFile : MaxBodyText;
    if (!toFile && kind == TCmdType::CmdGET)
        options.wanted = AcceptBody;
    return options;
}

HopOptions TNMHTTP::hopOptions(const UrlParts& target, ActiveRequest& request,
                               bool bodyTakenOver) {
    HopOptions options = sendOptions(target, request.kind, request.toFile());
    options.cookie = state_->rules.cookieFor(target.host, HeaderInfo.Cookie);
    options.sendLogin = state_->rules.loginFor(target.host, HeaderInfo.UserId, HeaderInfo.Password);
    if (options.sendLogin) {
        options.user = HeaderInfo.UserId;
        options.password = HeaderInfo.Password;
    }
    if (request.toFile())
        applyCut(options, Cut);
    if (bodyTakenOver)
        return options; // the transfer fetched ahead writes where it began writing
    if (std::FILE* f = request.file.get()) {
        // Each hop's reply replaces the one before it in the file. A file still empty (the
        // first hop's, just created) is not truncated: a truncated file is written out to
        // disk when it is closed, which would make every download wait for the disk.
        if (request.written && std::ftell(f) != 0) {
            std::rewind(f);
            if (::ftruncate(::fileno(f), 0) != 0)
                throw EFCreateError(cannotWrite(Body, errno));
        }
        request.written = true;
        options.file = f;
    } else if (request.descriptor >= 0) {
        if (request.written && (::lseek(request.descriptor, 0, SEEK_SET) != 0 ||
                                ::ftruncate(request.descriptor, 0) != 0))
            throw EFCreateError(cannotWrite(Body, errno));
        request.written = true;
        state_->writing(request.descriptor, Body);
        options.descriptor = request.descriptor;
    } else {
        request.text.clear();
        options.text = &request.text;
    }
    return options;
}

std::unique_ptr<TNMHTTP::Prefetched> TNMHTTP::adoptable(std::unique_ptr<Prefetched> ahead,
                                                         const UrlParts& target,
                                                         ActiveRequest& request) {
    // The rules decide now, as for any hop; loginFor gives the same answer when asked again.
    const HopOptions wanted = hopOptions(target, request, true);
    if (sendsTheSame(wanted, ahead->sent))
        return ahead;
    ++state_->dropped;
    ahead->hop.reset(); // it writes no more into the file this request now owns
    return nullptr;
}

bool TNMHTTP::Prefetch(const std::string& url, TCmdType kind, const std::string& bodyFile,
                       const std::string& cookie, int descriptor, const BodyCut& cut) {
    if (!QCoreApplication::instance())
        return false;
    State& s = *state_;
    // A change of proxy empties the cache at the next request; nothing goes ahead of that.
    if (!s.loop || Proxy != s.cachedProxy || ProxyPort != s.cachedProxyPort || s.cacheStale)
        return false;
    for (const auto& p : s.prefetched)
        if (p->url == url && p->kind == kind)
            return false;
    std::string refusal;
    const std::optional<UrlParts> target = requestTarget(url, refusal);
    if (!target)
        return false;

    auto ahead = std::make_unique<Prefetched>();
    ahead->url = url;
    ahead->kind = kind;
    ahead->bodyFile = bodyFile;
    HopOptions options = sendOptions(*target, kind, !bodyFile.empty());
    options.cookie = s.rules.cookieIfRelayed(target->host, cookie);
    options.sendLogin = s.rules.wouldSendLogin(target->host, HeaderInfo.UserId, HeaderInfo.Password);
    if (options.sendLogin) {
        options.user = HeaderInfo.UserId;
        options.password = HeaderInfo.Password;
    }
    if (!bodyFile.empty())
        applyCut(options, cut);
    if (descriptor >= 0) {
        // One an earlier request wrote into starts afresh, as that request's next one would.
        if (s.wroteInto(descriptor, bodyFile) &&
            (::lseek(descriptor, 0, SEEK_SET) != 0 || ::ftruncate(descriptor, 0) != 0))
            return false;
        ahead->descriptor = descriptor;
        options.descriptor = descriptor;
    } else if (!bodyFile.empty()) {
        ahead->file.reset(std::fopen(bodyFile.c_str(), "wb"));
        if (!ahead->file)
            return false;
        options.file = ahead->file.get();
    } else {
        options.text = &ahead->text;
    }
    ahead->sent = options;
    s.loop->limitHostConnections(std::max(1, MaxHostConnections));
    try {
        ahead->hop.emplace(options, *s.loop, s.easyHandles);
    } catch (const std::exception&) {
        return false; // the request itself will say why, when it is made
    }
    s.prefetched.push_back(std::move(ahead));
    return true;
}

void TNMHTTP::DropPrefetch(const std::string& url, TCmdType kind) {
    State& s = *state_;
    for (auto it = s.prefetched.begin(); it != s.prefetched.end(); ++it) {
        if ((*it)->url == url && (*it)->kind == kind) {
            s.dropPrefetched(it);
            return;
        }
    }
}

void TNMHTTP::DropPrefetches() {
    state_->dropPrefetched();
}

std::size_t TNMHTTP::prefetchCount() const {
    return state_->prefetched.size();
}

std::size_t TNMHTTP::prefetchedTextBytes() const {
    std::size_t bytes = 0;
    for (const auto& p : state_->prefetched)
        bytes += p->text.size();
    return bytes;
}

int TNMHTTP::prefetchReplyCode(const std::string& url, TCmdType kind) const {
    for (const auto& p : state_->prefetched) {
        if (p->url == url && p->kind == kind)
            return p->hop ? p->hop->record().reply.status : 0;
    }
    return -1;
}

const std::string* TNMHTTP::prefetchedText(const std::string& url) const {
    for (const auto& p : state_->prefetched) {
        if (p->url != url || p->kind != TCmdType::CmdGET || !p->bodyFile.empty())
            continue;
        const HopRecord& r = p->hop->record();
        const bool whole = r.done && r.result == CURLE_OK;
        return whole && r.reply.status >= 200 && r.reply.status < 299 ? &p->text : nullptr;
    }
    return nullptr;
}

std::size_t TNMHTTP::prefetchesTaken() const {
    return state_->taken;
}

std::size_t TNMHTTP::prefetchesDropped() const {
    return state_->dropped;
}

HopRecord TNMHTTP::transfer(HopOptions options, const UrlParts& target, ActiveRequest& request,
                            Prefetched* ahead) {
    using Phase = ActiveRequest::Phase;
    State& s = *state_;
    QAbstractEventDispatcher* const events = QAbstractEventDispatcher::instance();
    if (!events)
        throw std::logic_error("TNMHTTP needs an event loop on its thread");
    std::optional<CurlHop> own;
    std::optional<CurlHop>& hop = ahead ? ahead->hop : own;
    if (ahead) {
        ++s.taken;
        // Whatever it has seen so far is told at once.
        hop->record().dirty = true;
        hop->record().fetchedAhead = false;
    } else {
        CurlMultiLoop& loop = s.loopFor(options.proxy, options.proxyPort, options.freshConnection);
        loop.limitHostConnections(std::max(1, MaxHostConnections));
        hop.emplace(options, loop, s.easyHandles);
    }
    HopRecord& r = hop->record();
    request.hop = &r;
    const bool named = Proxy.empty() ? !target.numericHost : !request.proxyNumeric;
    bool resolvedTold = false;
    bool connectTold = false;
    std::int64_t bytesTold = 0;

    // One turn of the event loop at a time until libcurl or Stop has news for this request.
    // Every event the program handles meanwhile (the window, Stop, a step of libcurl) returns
    // here, so nothing has to wake the wait: no quit, no nested QEventLoop per step.
    for (;;) {
        while (!r.dirty && request.abortedIn == Phase::None)
            events->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
        r.dirty = false;
        if (request.abortedIn != Phase::None) {
            request.hop = nullptr;
            hop.reset();
            abandon(request);
        }
        if (r.resolved && named && !resolvedTold) {
            resolvedTold = true;
            if (OnHostResolved)
                OnHostResolved();
        }
        if (r.connected && !connectTold) {
            connectTold = true;
            if (OnConnect)
                OnConnect();
        }
        if (r.bodyBytes != bytesTold) {
            bytesTold = r.bodyBytes;
            s.announcedLength = std::max<std::int64_t>(r.reply.contentLength, 0);
            s.bytesReceived = r.bodyBytes;
            if (OnPacketRecvd)
                OnPacketRecvd();
        }
        if (r.done && !r.dirty)
            break;
    }

    // The reply is over: the request is done with its connection (back in the cache, or
    // closed) before anyone is told.
    const HopRecord done = r;
    request.hop = nullptr;
    hop.reset();
    if (ahead && !request.toFile())
        request.text = std::move(ahead->text);
    // A body refused for its kind was ended on purpose: the reply itself is complete.
    const bool refused = done.result == CURLE_WRITE_ERROR && done.bodyRefused;
    request.finished = (done.result == CURLE_OK || refused) && !isRedirect(done.reply);
    if (done.result != CURLE_OK && !refused)
        fail(done);
    return done;
}

void TNMHTTP::abandon(const ActiveRequest& request) {
    using Phase = ActiveRequest::Phase;
    lastErrorNo_ = kSocketInterrupted;
    if (request.abortedIn == Phase::Lookup)
        throw ESockError("Host lookup cancelled");
    if (request.abortedIn == Phase::Connect) {
        if (OnConnectionFailed)
            OnConnectionFailed();
        throw ESockError("Connection cancelled");
    }
    throw EAbortError("Transfer aborted");
}

void TNMHTTP::takeReply(const HopRecord& done, const UrlParts& target,
                        const ActiveRequest& request) {
    State& s = *state_;
    const ReplyHeaders& reply = done.reply;
    s.replyCode = reply.status;
    s.retryAfter = reply.retryAfter;
    s.realm = reply.realm;
    s.announcedLength = std::max<std::int64_t>(reply.contentLength, 0);
    s.bytesReceived = done.bodyBytes;
    if (!request.toFile())
        Body = std::move(request.text); // the next hop, if any, starts its text afresh
    s.contentType = reply.contentType;
    s.bodyRefused = done.bodyRefused;
    s.bodyKind = done.bodyKind != BodyKind::Undecided ? done.bodyKind : bodyKindOf(reply, {});
    if (s.bodyKind == BodyKind::Undecided)
        s.bodyKind = BodyKind::Page; // nothing but blanks, or no body: nothing to tell
    if (s.bodyRefused && !request.toFile())
        Body.clear();
    if (!reply.setCookie.empty()) {
        s.receivedCookie = reply.setCookie;
        s.rules.cookieSet(target.host, reply.setCookie);
    }
    // A body that ran until the server closed the connection ends on "not connected".
    const bool closeDelimited = request.kind == TCmdType::CmdGET && reply.contentLength < 0 &&
                                !reply.chunked && !reply.framed && reply.status != 204 && reply.status != 304;
    lastErrorNo_ = closeDelimited ? kSocketNotConnected : kSocketWouldBlock;
    if (reply.status == 401)
        s.rules.loginAsked(target.host);
}

UrlParts TNMHTTP::nextHop(const UrlParts& from, const std::string& location, int redirects) {
    std::string refusal;
    auto next = redirectTarget(from.url, location, refusal);
    if (!next) {
        lastErrorNo_ = kSocketInvalidArgument;
        throw ESockError(refusal);
    }
    if (redirects >= kMaxRedirects) {
        lastErrorNo_ = kSocketInvalidArgument;
        throw ESockError("Too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
    }
    return *next;
}

bool TNMHTTP::announceRedirect() {
    bool handled = false;
    if (OnRedirect)
        OnRedirect(handled);
    if (OnDisconnect)
        OnDisconnect();
    return handled;
}

void TNMHTTP::finishBody(ActiveRequest& request) {
    // The success handler may open the picture at once: it must be complete on disk (a
    // descriptor of the caller's is written to at once).
    if (!request.file)
        return;
    std::FILE* f = request.file.release();
    if (std::fflush(f) != 0 || std::ferror(f)) {
        const int e = errno;
        std::fclose(f);
        throw EFCreateError(cannotWrite(Body, e));
    }
    if (std::fclose(f) != 0)
        throw EFCreateError(cannotWrite(Body, errno));
}

void TNMHTTP::announceOutcome(TCmdType kind, int status) {
    if (status < 299) {
        if (OnSuccess)
            OnSuccess(kind);
        if (ReportLevel >= 2 && OnStatus)
            OnStatus("Transaction Completed");
    } else if (status > 399) {
        if (OnFailure)
            OnFailure(kind);
    }
    if (OnDisconnect)
        OnDisconnect();
    if (status == 401 && OnAuthenticationNeeded)
        OnAuthenticationNeeded();
}

void TNMHTTP::fail(const HopRecord& r) {
    const std::string text = r.errorText[0] ? r.errorText : curl_easy_strerror(r.result);
    switch (r.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: {
        lastErrorNo_ = kSocketHostNotFound;
        bool handled = false;
        if (OnInvalidHost)
            OnInvalidHost(handled);
        throw ESockError(text);
    }
    case CURLE_COULDNT_CONNECT:
        lastErrorNo_ = kSocketRefused;
        if (OnConnectionFailed)
            OnConnectionFailed();
        throw ESockError(text);
    case CURLE_OPERATION_TIMEDOUT:
        lastErrorNo_ = kSocketTimedOut;
        if (r.resolved && !r.connected) {
            state_->timedOut = true;
            if (OnConnectionFailed)
                OnConnectionFailed();
        }
        throw ESockError(text);
    case CURLE_FILESIZE_EXCEEDED:
        lastErrorNo_ = kSocketNoBuffers;
        throw ESockError(text);
    case CURLE_WRITE_ERROR:
        if (r.trickled) {
            // A time-out of the transfer, as the silence rule's is.
            lastErrorNo_ = kSocketTimedOut;
            throw ESockError("Operation too slow. Less than " + std::to_string(TrickleBytes) +
                             " bytes received in " + std::to_string(TrickleSeconds) + " seconds");
        }
        if (r.tooLarge) {
            lastErrorNo_ = kSocketNoBuffers;
            throw ESockError("Maximum file size exceeded");
        }
        if (r.writeErrno)
            throw EFCreateError(cannotWrite(Body, r.writeErrno));
        if (r.cut) {
            lastErrorNo_ = kSocketAborted;
            throw EBodyCut("Transfer ended on the body's first bytes");
        }
        lastErrorNo_ = kSocketAborted;
        throw ESockError(text);
    case CURLE_OUT_OF_MEMORY:
        // libcurl's answer to a header line over its limit (100 KiB): the reply's fault, not
        // the machine's.
        lastErrorNo_ = kSocketNoBuffers;
        throw ESockError(r.bodyBytes == 0 ? std::string("Reply header too long") : text);
    case CURLE_GOT_NOTHING:
        lastErrorNo_ = kSocketNotConnected;
        throw ESockError(text);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        lastErrorNo_ = kSocketReset;
        throw ESockError(text);
    default:
        lastErrorNo_ = kSocketAborted;
        throw ESockError(text);
    }
}
