#include "curl_multi_loop.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {
// Idle connections kept for later requests: a crawl talks to one site at a time, now and then
// to a second one for its pictures, so a few are plenty beyond the ones a site's lanes use.
// The oldest goes first.
constexpr long kKeptConnections = 4;
} // namespace

CurlMultiLoop::CurlMultiLoop(FinishHandler onFinished) : onFinished_(std::move(onFinished)) {
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::runtime_error("libcurl could not create a multi handle");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiLoop::socketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiLoop::timerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMultiLoop::~CurlMultiLoop() {
    timer_.stop();
    // Closes the connections still kept in the cache; their sockets' watches go with them.
    watches_.clear();
    for (auto& n : notifiers_)
        n->setEnabled(false);
    curl_multi_cleanup(multi_);
}

void CurlMultiLoop::add(CURL* easy) {
    const CURLMcode rc = curl_multi_add_handle(multi_, easy);
    if (rc != CURLM_OK)
        throw std::runtime_error(std::string("libcurl: ") + curl_multi_strerror(rc));
}

void CurlMultiLoop::remove(CURL* easy) {
    // Removing hands the connection back to the cache, or closes it, either of which may call
    // back into socketCallback to drop the socket's watch.
    curl_multi_remove_handle(multi_, easy);
}

void CurlMultiLoop::limitHostConnections(long n) {
    if (n == hostConnections_)
        return;
    hostConnections_ = n;
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, n);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, std::max(kKeptConnections, n + 2));
}

int CurlMultiLoop::socketCallback(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<CurlMultiLoop*>(self)->watch(socket, what);
    return 0;
}

int CurlMultiLoop::timerCallback(CURLM*, long timeoutMs, void* self) {
    auto* loop = static_cast<CurlMultiLoop*>(self);
    // libcurl asks not to be called back from inside this callback, so even a zero time-out
    // goes through the event loop.
    if (timeoutMs < 0)
        loop->timer_.stop();
    else
        loop->timer_.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

QSocketNotifier* CurlMultiLoop::notifierFor(curl_socket_t socket, QSocketNotifier::Type type) {
    std::vector<QSocketNotifier*>& idle = type == QSocketNotifier::Read ? idleRead_ : idleWrite_;
    if (!idle.empty()) {
        QSocketNotifier* n = idle.back();
        idle.pop_back();
        n->setSocket(socket);
        n->setEnabled(true);
        return n;
    }
    auto made = std::make_unique<QSocketNotifier>(socket, type);
    const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    // The socket comes with the signal: the notifier serves one socket after another.
    QObject::connect(made.get(), &QSocketNotifier::activated,
                     [this, events](QSocketDescriptor s) { act(s, events); });
    notifiers_.push_back(std::move(made));
    return notifiers_.back().get();
}

void CurlMultiLoop::release(QSocketNotifier*& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    released_.push_back(notifier);
    notifier = nullptr;
}

void CurlMultiLoop::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        auto it = watches_.find(socket);
        if (it != watches_.end()) {
            release(it->second.read);
            release(it->second.write);
            watches_.erase(it);
        }
        return;
    }
    Watch& w = watches_[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read)
        w.read = notifierFor(socket, QSocketNotifier::Read);
    else if (!wantRead)
        release(w.read);
    if (wantWrite && !w.write)
        w.write = notifierFor(socket, QSocketNotifier::Write);
    else if (!wantWrite)
        release(w.write);
}

void CurlMultiLoop::act(curl_socket_t socket, int events) {
    // The notifiers given back during the last step are delivering nothing now.
    for (QSocketNotifier* n : released_)
        (n->type() == QSocketNotifier::Read ? idleRead_ : idleWrite_).push_back(n);
    released_.clear();
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collect();
}

void CurlMultiLoop::collect() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE)
            onFinished_(msg->easy_handle, msg->data.result);
    }
}
