#include "curl_multi_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
// Idle connections kept for later requests: a crawl talks to one site at a time, now and then
// to a second one for its pictures, so a few are plenty beyond the ones a site's lanes use.
// The oldest goes first.
constexpr long kKeptConnections = 4;
} // namespace

CurlMultiLoop::CurlMultiLoop(FinishHandler onFinished) : onFinished_(std::move(onFinished)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        throw std::runtime_error(std::string("epoll: ") + std::strerror(errno));
    multi_ = curl_multi_init();
    if (!multi_) {
        ::close(epoll_);
        throw std::runtime_error("libcurl could not create a multi handle");
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiLoop::socketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiLoop::timerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
    ready_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
    QObject::connect(ready_.get(), &QSocketNotifier::activated, [this] { act(); });
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        int running = 0;
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        collect();
    });
}

CurlMultiLoop::~CurlMultiLoop() {
    timer_.stop();
    ready_->setEnabled(false);
    // Closes the connections still kept in the cache; their sockets leave the set with them.
    curl_multi_cleanup(multi_);
    ready_.reset();
    ::close(epoll_);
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

void CurlMultiLoop::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        // A socket already closed has left the set by itself.
        if (watched_.erase(socket) != 0)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
        return;
    }
    epoll_event event{};
    event.data.fd = socket;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        event.events |= EPOLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        event.events |= EPOLLOUT;
    const bool known = watched_.count(socket) != 0;
    if (::epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) == 0) {
        watched_.insert(socket);
        return;
    }
    // The set and libcurl disagree (a number reused after a close the set did not see): the
    // other operation says what the socket is now.
    if (::epoll_ctl(epoll_, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event) == 0)
        watched_.insert(socket);
}

void CurlMultiLoop::act() {
    epoll_event events[32];
    const int n = ::epoll_wait(epoll_, events, 32, 0);
    for (int i = 0; i < n; ++i) {
        int flags = 0;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
            flags |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT)
            flags |= CURL_CSELECT_OUT;
        if (events[i].events & EPOLLERR)
            flags |= CURL_CSELECT_ERR;
        // A socket an earlier one's step has closed meanwhile is no longer libcurl's: it
        // ignores a socket it does not know.
        int running = 0;
        curl_multi_socket_action(multi_, events[i].data.fd, flags, &running);
    }
    collect();
}

void CurlMultiLoop::collect() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE)
            onFinished_(msg->easy_handle, msg->data.result);
    }
}
