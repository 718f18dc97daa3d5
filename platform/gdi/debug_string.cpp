// Debug texts: dropped unless someone (a test, a debugging session) installs a sink.
#include <atomic>

#include "wingdi.h"

namespace {
std::atomic<DebugStringSink> currentSink{nullptr};
}

extern "C" {

WINGDI_API void OutputDebugStringA(LPCSTR text) {
    const DebugStringSink sink = currentSink.load();
    if (sink != nullptr && text != nullptr) {
        sink(text);
    }
}

WINGDI_API void SetDebugStringSink(DebugStringSink sink) {
    currentSink.store(sink);
}

} // extern "C"
