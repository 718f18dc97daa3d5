/*
 * Installs itself as the message responder for its lifetime, logging each request and answering it
 * from the queue or by a default.
 */
#include "message_recorder.h"

MessageRecorder::MessageRecorder(std::initializer_list<TModalResult> answers) : answers_(answers) {
    // The responder holds this, so the object must outlive its installation.
    previous_ = setMessageResponder([this](const MessageBoxRequest& r) { return respond(r); });
}

MessageRecorder::~MessageRecorder() {
    // Nested recorders must end in reverse order, or a dead one is reinstalled.
    setMessageResponder(std::move(previous_));
}

std::vector<QString> MessageRecorder::texts() const {
    std::vector<QString> result;
    result.reserve(shown_.size());
    for (const MessageBoxRequest& r : shown_)
        result.push_back(r.text);
    return result;
}

TModalResult MessageRecorder::respond(const MessageBoxRequest& request) {
    shown_.push_back(request);
    if (!answers_.empty()) {
        // Passed on unchecked; MessageDlg replaces a result that fits no button.
        TModalResult next = answers_.front();
        answers_.pop_front();
        return next;
    }
    for (TMsgDlgBtn b :
         {mbYes, mbOK, mbNo, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll})
        if (request.buttons.contains(b))
            return modalResultOf(b);
    return mrOk;
}
