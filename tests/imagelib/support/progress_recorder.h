// A message window that records every message sent to it, to stand in for the progress bar.
#pragma once

#include <string>
#include <vector>

#include "wingdi.h"

namespace imagetest {

struct WindowMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const WindowMessage&) const = default;
};

// "SETRANGE 0..12", "SETPOS 3": messages in a form that reads well in a failed expectation.
std::string describe(const WindowMessage& message);
std::vector<std::string> describe(const std::vector<WindowMessage>& messages);

class ProgressRecorder {
public:
    ProgressRecorder();
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;
    ~ProgressRecorder();

    HWND window() const { return handle; }
    const std::vector<WindowMessage>& messages() const { return received; }
    void clear() { received.clear(); }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle = nullptr;
    std::vector<WindowMessage> received;
};

} // namespace imagetest
