#include "curl_hop.h"

#include "gleanery_version.h"
#include "nmhttp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
// Every option matters to safety or to what the client reports, so none may fail quietly.
template <typename Value> void set(CURL* easy, CURLoption option, Value value, const char* name) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK)
        throw ESockError(std::string("libcurl refused ") + name + ": " + curl_easy_strerror(rc));
}

// A header value may not carry a line break into the request.
std::string oneLine(const std::string& s) {
    return s.substr(0, s.find_first_of("\r\n"));
}
} // namespace

CurlHop::CurlHop(const HopOptions& options, CurlMultiLoop& loop, EasyHandles& handles)
    : maxBody_(options.maxBody), file_(options.file), descriptor_(options.descriptor),
      text_(options.text), wanted_(options.wanted), cut_(options.cut), cutWithin_(options.cutWithin),
      trickleBytes_(options.trickleBytes), trickleWindow_(std::chrono::seconds(options.trickleSeconds)),
      loop_(loop),
      easy_(handles.take(), EasyReturn{&handles}) {
    if (!easy_)
        throw ESockError("libcurl could not create a request");
    CURL* e = easy_.get();
    set(e, CURLOPT_ERRORBUFFER, record_.errorText, "CURLOPT_ERRORBUFFER");
    set(e, CURLOPT_PRIVATE, static_cast<void*>(&record_), "CURLOPT_PRIVATE");
    set(e, CURLOPT_URL, options.url.c_str(), "CURLOPT_URL");
    // Only the web, for the request and for anything libcurl might follow; redirects are
    // followed by the client itself, one checked hop at a time.
    set(e, CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
    set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
    set(e, CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION");
    set(e, CURLOPT_MAXREDIRS, 0L, "CURLOPT_MAXREDIRS");
    set(e, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    // The connection comes from the multi handle's cache when one to this host and port is
    // idle there (libcurl checks that the server has not closed it, and makes a new one when
    // the server turns out to have closed it just now).
    if (options.freshConnection)
        set(e, CURLOPT_FRESH_CONNECT, 1L, "CURLOPT_FRESH_CONNECT");
    // HTTP/2 where a server offers it over TLS: the requests fetched ahead then share one
    // connection instead of opening one each. Plain http stays HTTP/1.1.
    set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS), "CURLOPT_HTTP_VERSION");
    if (options.url.compare(0, 6, "https:") == 0)
        set(e, CURLOPT_PIPEWAIT, 1L, "CURLOPT_PIPEWAIT");
    set(e, CURLOPT_USERAGENT, "Gleanery/" GLEANERY_VERSION, "CURLOPT_USERAGENT");
    if (options.head)
        set(e, CURLOPT_NOBODY, 1L, "CURLOPT_NOBODY");
    else
        set(e, CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET");
    if (options.port > 0)
        set(e, CURLOPT_PORT, static_cast<long>(options.port), "CURLOPT_PORT");

    // An empty proxy also keeps libcurl from taking one from the environment.
    set(e, CURLOPT_PROXY, options.proxy.c_str(), "CURLOPT_PROXY");
    if (!options.proxy.empty()) {
        set(e, CURLOPT_NOPROXY, "", "CURLOPT_NOPROXY");
        if (options.proxyPort > 0)
            set(e, CURLOPT_PROXYPORT, static_cast<long>(options.proxyPort), "CURLOPT_PROXYPORT");
        set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "CURLOPT_SUPPRESS_CONNECT_HEADERS");
    }

    if (options.connectTimeoutMs > 0)
        set(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs, "CURLOPT_CONNECTTIMEOUT_MS");
    if (options.idleSeconds > 0) {
        set(e, CURLOPT_LOW_SPEED_LIMIT, 1L, "CURLOPT_LOW_SPEED_LIMIT");
        set(e, CURLOPT_LOW_SPEED_TIME, options.idleSeconds, "CURLOPT_LOW_SPEED_TIME");
    }
    // Refuses an announced length over the limit before any of the body is taken; onBody
    // holds the limit for replies that announce none.
    set(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody),
        "CURLOPT_MAXFILESIZE_LARGE");
    if (!options.caInfo.empty())
        set(e, CURLOPT_CAINFO, options.caInfo.c_str(), "CURLOPT_CAINFO");

    const std::string cookie = oneLine(options.cookie);
    if (!cookie.empty())
        set(e, CURLOPT_COOKIE, cookie.c_str(), "CURLOPT_COOKIE");
    if (options.sendLogin) {
        set(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC), "CURLOPT_HTTPAUTH");
        set(e, CURLOPT_USERNAME, options.user.c_str(), "CURLOPT_USERNAME");
        set(e, CURLOPT_PASSWORD, options.password.c_str(), "CURLOPT_PASSWORD");
    }

    set(e, CURLOPT_WRITEFUNCTION, &CurlHop::onBody, "CURLOPT_WRITEFUNCTION");
    set(e, CURLOPT_WRITEDATA, static_cast<void*>(this), "CURLOPT_WRITEDATA");
    set(e, CURLOPT_HEADERFUNCTION, &CurlHop::onHeader, "CURLOPT_HEADERFUNCTION");
    set(e, CURLOPT_HEADERDATA, static_cast<void*>(this), "CURLOPT_HEADERDATA");
    set(e, CURLOPT_OPENSOCKETFUNCTION, &CurlHop::onOpenSocket, "CURLOPT_OPENSOCKETFUNCTION");
    set(e, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this), "CURLOPT_OPENSOCKETDATA");
    set(e, CURLOPT_PREREQFUNCTION, &CurlHop::onPrereq, "CURLOPT_PREREQFUNCTION");
    set(e, CURLOPT_PREREQDATA, static_cast<void*>(this), "CURLOPT_PREREQDATA");

    loop_.add(e);
    added_ = true;
}

CurlHop::~CurlHop() {
    if (!added_)
        return;
    // A transfer that did not end with its whole reply may leave half a body on the wire:
    // its connection is closed, never handed back to the cache. (libcurl does so itself for a
    // failed transfer and for one taken out early; this keeps it so whatever libcurl does.)
    if (!record_.done || record_.result != CURLE_OK)
        curl_easy_setopt(easy_.get(), CURLOPT_FORBID_REUSE, 1L);
    loop_.remove(easy_.get());
}

bool CurlHop::keepsPace(size_t n) {
    if (trickleBytes_ <= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (windowStart_ == std::chrono::steady_clock::time_point{}) {
        windowStart_ = now; // the rule starts with the reply's first bytes
    } else if (now - windowStart_ >= trickleWindow_) {
        if (windowBytes_ < trickleBytes_) {
            record_.trickled = true;
            return false;
        }
        windowStart_ = now;
        windowBytes_ = 0;
    }
    windowBytes_ += static_cast<long>(n);
    return true;
}

HopRecord* CurlHop::recordOf(CURL* easy) {
    char* p = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &p);
    return reinterpret_cast<HopRecord*>(p);
}

size_t CurlHop::onBody(char* data, size_t size, size_t count, void* self) {
    auto* hop = static_cast<CurlHop*>(self);
    HopRecord& r = hop->record_;
    const size_t n = size * count;
    r.dirty = true;
    if (!hop->keepsPace(n))
        return 0;
    if (r.bodyKind == BodyKind::Undecided && bodyJudged(r.reply)) {
        r.bodyKind = bodyKindOf(r.reply, std::string_view(data, n));
        if (!bodyWanted(hop->wanted_, r.bodyKind)) {
            r.bodyRefused = true; // the connection goes with what is left of the body
            return 0;
        }
    }
    if (static_cast<std::uint64_t>(r.bodyBytes) + n > static_cast<std::uint64_t>(hop->maxBody_)) {
        r.tooLarge = true;
        return 0;
    }
    if (hop->file_) {
        if (std::fwrite(data, 1, n, hop->file_) != n) {
            r.writeErrno = errno ? errno : EIO;
            return 0;
        }
    } else if (hop->descriptor_ >= 0) {
        for (size_t done = 0; done < n;) {
            const ssize_t wrote = ::write(hop->descriptor_, data + done, n - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                r.writeErrno = wrote < 0 && errno ? errno : EIO;
                return 0;
            }
            done += static_cast<size_t>(wrote);
        }
    } else if (hop->text_) {
        hop->text_->append(data, n);
    }
    r.bodyBytes += static_cast<std::int64_t>(n);
    // After the write, so what was read of a body cut short is in its file.
    if (hop->cut_) {
        const std::size_t room = hop->cutWithin_ - hop->firstBytes_.size();
        hop->firstBytes_.append(data, std::min(n, room));
        const std::optional<bool> ends = hop->cut_(hop->firstBytes_);
        if (ends.value_or(false)) {
            r.cut = true;
            return 0;
        }
        if (ends || hop->firstBytes_.size() >= hop->cutWithin_) {
            hop->cut_ = nullptr;
            hop->firstBytes_ = std::string();
        }
    }
    return n;
}

size_t CurlHop::onHeader(char* data, size_t size, size_t count, void* self) {
    const size_t n = size * count;
    auto* hop = static_cast<CurlHop*>(self);
    HopRecord& r = hop->record_;
    r.dirty = true;
    if (!hop->keepsPace(n))
        return 0;
    readHeaderLine(r.reply, std::string_view(data, n));
    return n;
}

curl_socket_t CurlHop::onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    HopRecord& r = static_cast<CurlHop*>(self)->record_;
    // A socket opened after the request had its connection replaces a kept connection that
    // turned out dead once the request was on it (possibly within the same step): the request
    // is past its lookup and connect already.
    if (!r.connected)
        r.resolved = true;
    r.dirty = true;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int CurlHop::onPrereq(void* self, char*, char*, int, int) {
    HopRecord& r = static_cast<CurlHop*>(self)->record_;
    r.connected = true;
    r.dirty = true;
    return CURL_PREREQFUNC_OK;
}
