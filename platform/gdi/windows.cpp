// Message windows: a handle with a procedure that SendMessageA calls at once, on the
// caller's thread, so a sent message is handled before the sender goes on.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "gdi_objects.h"

namespace {

struct Window {
    WNDPROC procedure;
};

struct WindowRegistry {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<Window>> live;
};

WindowRegistry& registry() {
    static WindowRegistry instance;
    return instance;
}

} // namespace

size_t wingdi::liveWindows() {
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    return r.live.size();
}

extern "C" {

WINGDI_API HWND CreateMessageWindow(WNDPROC procedure) {
    if (procedure == nullptr) {
        return nullptr;
    }
    auto window = std::make_unique<Window>(Window{procedure});
    auto* handle = reinterpret_cast<HWND>(window.get());
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    r.live.emplace(handle, std::move(window));
    return handle;
}

WINGDI_API BOOL DestroyWindow(HWND window) {
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    return r.live.erase(window) == 1 ? TRUE : FALSE;
}

WINGDI_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        // The procedure runs unlocked: it may send, create or destroy windows itself.
        auto& r = registry();
        const std::lock_guard guard(r.lock);
        const auto found = r.live.find(window);
        if (found == r.live.end()) {
            return 0;
        }
        procedure = found->second->procedure;
    }
    return procedure(window, message, wParam, lParam);
}

} // extern "C"
