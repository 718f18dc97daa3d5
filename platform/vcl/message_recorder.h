// For tests: answers message boxes from a queue of results and records what was shown.
#pragma once

#include "message_dlg.h"

#include <deque>
#include <vector>

class MessageRecorder {
public:
    // Answers from `answers` in turn; once they run out, each box gets the result of its first
    // button in the order Yes, OK, No, Cancel, and the others (OK for a box without buttons).
    explicit MessageRecorder(std::initializer_list<TModalResult> answers = {});
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void answer(TModalResult result) { answers_.push_back(result); }
    const std::vector<MessageBoxRequest>& shown() const { return shown_; }
    // Texts of the boxes shown, in order.
    std::vector<QString> texts() const;
    void clear() { shown_.clear(); }

private:
    TModalResult respond(const MessageBoxRequest& request);

    std::deque<TModalResult> answers_;
    std::vector<MessageBoxRequest> shown_;
    MessageResponder previous_;
};
