// Message windows and debug texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress_recorder.h"
#include "wingdi.h"

namespace {

TEST(MessageWindow, SendDeliversAtOnceAndReturnsTheResult) {
    // The window procedure captures nothing, so it reports through these statics. They outlive one
    // run of the test, hence the clear before use.
    static HWND seen = nullptr;
    static std::vector<UINT> messages;
    messages.clear();
    HWND window = CreateMessageWindow([](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seen = w;
        messages.push_back(m);
        return static_cast<LRESULT>(wp) + lp;
    });
    ASSERT_NE(window, nullptr);
    const DWORD windows = GetGuiResources(nullptr, GR_USEROBJECTS);
    EXPECT_GE(windows, 1u);
    // The procedure returns wp + lp, so 40 + 2 = 42 shows that both parameters arrive and the
    // result comes back.
    EXPECT_EQ(SendMessageA(window, PBM_SETPOS, 40, 2), 42);
    EXPECT_EQ(seen, window);
    EXPECT_EQ(messages, std::vector<UINT>{PBM_SETPOS});

    EXPECT_TRUE(DestroyWindow(window));
    // Compared with the earlier reading, not a fixed number, so other live windows do not matter.
    EXPECT_EQ(GetGuiResources(nullptr, GR_USEROBJECTS), windows - 1);
    // A destroyed handle gives 0 without reaching the procedure: the message list stays at one
    // entry.
    EXPECT_EQ(SendMessageA(window, PBM_SETPOS, 1, 1), 0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(SendMessageA(nullptr, PBM_SETPOS, 1, 1), 0);
    EXPECT_EQ(CreateMessageWindow(nullptr), nullptr);
}

TEST(MessageWindow, ProcedureMayDestroyItsOwnWindow) {
    HWND window = CreateMessageWindow(
        [](HWND w, UINT, WPARAM, LPARAM) -> LRESULT { return DestroyWindow(w); });
    ASSERT_NE(window, nullptr);
    // This TRUE is DestroyWindow's own result, returned through the procedure while its window
    // goes away; the second send finds no window.
    EXPECT_EQ(SendMessageA(window, 1, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(window, 1, 0, 0), 0);
}

TEST(MessageWindow, RecorderSeesProgressMessagesInOrder) {
    imagetest::ProgressRecorder recorder;
    // MAKELPARAM keeps 16 bits of each half, so 70000 arrives as 70000 - 65536 = 4464.
    SendMessageA(recorder.window(), PBM_SETRANGE, 0, MAKELPARAM(0, 70000));
    SendMessageA(recorder.window(), PBM_SETPOS, 7, 0);
    EXPECT_EQ(imagetest::describe(recorder.messages()),
              (std::vector<std::string>{"SETRANGE 0..4464", "SETPOS 7"}));
}

TEST(DebugString, GoesToTheSinkOnlyWhileOneIsInstalled) {
    static std::vector<std::string> texts;
    texts.clear();
    OutputDebugStringA("before");
    SetDebugStringSink([](const char* text) { texts.emplace_back(text); });
    OutputDebugStringA("one");
    // A null text must add no entry to the list.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("two");
    SetDebugStringSink(nullptr);
    OutputDebugStringA("after");
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

} // namespace
