/*
 * Collects the messages sent to a window so that a test can compare them as text. The constructor
 * makes the window and enters it in a map shared by all recorders; the window procedure looks its
 * window up there and appends the message to that recorder's list. describe() then turns the
 * recorded messages into short strings.
 */
#include "progress_recorder.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace imagetest {

namespace {

// A window procedure has no user data, so each window finds its recorder here.
std::mutex recordersLock;
// Built on first use; callers hold recordersLock while they touch the map.
std::map<HWND, ProgressRecorder*>& recorders() {
    static std::map<HWND, ProgressRecorder*> instance;
    return instance;
}

} // namespace

ProgressRecorder::ProgressRecorder() : handle(CreateMessageWindow(&ProgressRecorder::procedure)) {
    if (handle == nullptr) {
        throw std::runtime_error("CreateMessageWindow failed");
    }
    // A message that arrives before this entry exists finds no recorder: it is answered with 0 and
    // not recorded.
    const std::lock_guard guard(recordersLock);
    recorders()[handle] = this;
}

ProgressRecorder::~ProgressRecorder() {
    {
        // The entry goes before the window does, so messages sent during DestroyWindow no longer
        // reach this object. The lock is released first because the procedure takes the same
        // non-recursive mutex.
        const std::lock_guard guard(recordersLock);
        recorders().erase(handle);
    }
    DestroyWindow(handle);
}

LRESULT ProgressRecorder::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressRecorder* recorder = nullptr;
    {
        const std::lock_guard guard(recordersLock);
        const auto found = recorders().find(window);
        if (found != recorders().end()) {
            recorder = found->second;
        }
    }
    if (recorder != nullptr) {
        recorder->received.push_back(WindowMessage{message, wParam, lParam});
    }
    return 0;
}

std::string describe(const WindowMessage& m) {
    switch (m.message) {
    case PBM_SETRANGE:
        // The range travels in one lParam, low limit in the low word: 0x000C0000 gives "SETRANGE
        // 0..12".
        return "SETRANGE " + std::to_string(LOWORD(m.lParam)) + ".." +
               std::to_string(HIWORD(m.lParam));
    case PBM_SETPOS:
        return "SETPOS " + std::to_string(m.wParam);
    case PBM_SETSTEP:
        return "SETSTEP " + std::to_string(m.wParam);
    default:
        return "message " + std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
               std::to_string(m.lParam);
    }
}

std::vector<std::string> describe(const std::vector<WindowMessage>& messages) {
    std::vector<std::string> out;
    out.reserve(messages.size());
    for (const WindowMessage& m : messages) {
        out.push_back(describe(m));
    }
    return out;
}

} // namespace imagetest
