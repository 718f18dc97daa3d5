#include "curl_multi_loop.h"

#include <algorithm>
#include <stdexcept>
#include <string>

CurlMultiLoop::CurlMultiLoop(StepHandler onStep) : onStep_(std::move(onStep)) {
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::runtime_error("libcurl could not create a multi handle");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiLoop::socketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiLoop::timerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMultiLoop::~CurlMultiLoop() {
    timer_.stop();
    watches_.clear();
    retired_.clear();
    curl_multi_cleanup(multi_);
}

void CurlMultiLoop::add(CURL* easy) {
    const CURLMcode rc = curl_multi_add_handle(multi_, easy);
    if (rc != CURLM_OK)
        throw std::runtime_error(std::string("libcurl: ") + curl_multi_strerror(rc));
}

void CurlMultiLoop::remove(CURL* easy) {
    // Removing closes the connection, which may call back into socketCallback to drop the
    // socket's watch; that is why the notifiers are only retired there, never freed in place.
    curl_multi_remove_handle(multi_, easy);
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

void CurlMultiLoop::retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    // The notifier may be the one whose signal is being delivered right now.
    notifier->setEnabled(false);
    retired_.push_back(std::move(notifier));
}

void CurlMultiLoop::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        auto it = watches_.find(socket);
        if (it != watches_.end()) {
            retire(it->second.read);
            retire(it->second.write);
            watches_.erase(it);
        }
        return;
    }
    Watch& w = watches_[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(w.read.get(), &QSocketNotifier::activated,
                         [this, socket] { act(socket, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retire(w.read);
    }
    if (wantWrite && !w.write) {
        w.write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        QObject::connect(w.write.get(), &QSocketNotifier::activated,
                         [this, socket] { act(socket, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retire(w.write);
    }
    if (w.read)
        w.read->setEnabled(true);
    if (w.write)
        w.write->setEnabled(true);
}

void CurlMultiLoop::act(curl_socket_t socket, int events) {
    retired_.clear();
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collect();
}

void CurlMultiLoop::collect() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE)
            onStep_(msg->easy_handle, msg->data.result);
    }
    onStep_(nullptr, CURLE_OK);
}
