#include "easy_handles.h"

namespace {
// Nested requests are few; more spares than this would only hold memory.
constexpr std::size_t kSpareHandles = 4;
} // namespace

EasyHandles::EasyHandles() {
    // The client runs on one thread, so the store needs no lock functions. Without a store
    // (libcurl could not make one) each handle keeps its own sessions, which only costs
    // handshakes.
    sessions_ = curl_share_init();
    if (sessions_ &&
        curl_share_setopt(sessions_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        curl_share_cleanup(sessions_);
        sessions_ = nullptr;
    }
}

EasyHandles::~EasyHandles() {
    for (CURL* easy : spare_)
        curl_easy_cleanup(easy);
    // Every handle has left the store by now (cleaned up here, or by the request that held it).
    if (sessions_)
        curl_share_cleanup(sessions_);
}

CURL* EasyHandles::take() {
    CURL* easy = nullptr;
    if (spare_.empty()) {
        easy = curl_easy_init();
    } else {
        easy = spare_.back();
        spare_.pop_back();
    }
    if (easy && sessions_)
        curl_easy_setopt(easy, CURLOPT_SHARE, sessions_);
    return easy;
}

void EasyHandles::give(CURL* easy) {
    if (!easy)
        return;
    if (spare_.size() >= kSpareHandles) {
        curl_easy_cleanup(easy);
        return;
    }
    // Every option goes back to libcurl's default, so nothing of this request (its login,
    // cookie, proxy or callbacks) can reach the next one. The reset also clears the handle's
    // count of retries on dead kept-alive connections, which libcurl otherwise carries from
    // one transfer to the next: after five of them a dead connection would fail a request
    // instead of being replaced.
    curl_easy_reset(easy);
    spare_.push_back(easy);
}
