/*
 * Turns a message, a kind and a set of buttons into one modal result. The MessageDlg and
 * ShowMessage overloads convert their text and end in the QString form of MessageDlg, which builds
 * a request and hands it to the installed responder or, without one, to a real QMessageBox. Both
 * ways share closedResult for an answer that matches no button. The responder is one process-wide
 * value without a lock, so setting it and showing boxes belong on the same thread.
 */
#include "message_dlg.h"

#include "application.h"
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

MessageResponder& responder() {
    static MessageResponder value;
    return value;
}

// A button set has no order of its own, so this list gives the order in which buttons are added
// and answers are matched. A button left out of it would never appear in a box.
constexpr TMsgDlgBtn allButtons[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                     mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

// The answer of a box closed without pressing a button.
TModalResult closedResult(const TMsgDlgButtons& buttons) {
    // The least committing answer wins: {mbYes, mbNo} gives mrNo (7), {mbOK, mbCancel} gives
    // mrCancel (2), and {mbAbort, mbRetry}, having none of the three, gives mrNone (0).
    if (buttons.contains(mbCancel))
        return mrCancel;
    if (buttons.contains(mbNo))
        return mrNo;
    if (buttons.contains(mbOK))
        return mrOk;
    return mrNone;
}

QMessageBox::Icon iconOf(TMsgDlgType kind) {
    switch (kind) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Qt's own button where it has one, so the box looks native; "All" has none.
QMessageBox::StandardButton standardButtonOf(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return QMessageBox::Yes;
    case mbNo:
        return QMessageBox::No;
    case mbOK:
        return QMessageBox::Ok;
    case mbCancel:
        return QMessageBox::Cancel;
    case mbAbort:
        return QMessageBox::Abort;
    case mbRetry:
        return QMessageBox::Retry;
    case mbIgnore:
        return QMessageBox::Ignore;
    case mbNoToAll:
        return QMessageBox::NoToAll;
    case mbYesToAll:
        return QMessageBox::YesToAll;
    case mbHelp:
        return QMessageBox::Help;
    // NoButton is the sign for showBox to add this one by hand with its own caption.
    case mbAll:
        break;
    }
    return QMessageBox::NoButton;
}

TModalResult showBox(const MessageBoxRequest& request) {
    // A QMessageBox is a widget and cannot be built before the QApplication exists, so the text
    // goes to stderr and the box counts as closed at once.
    if (!QApplication::instance()) {
        // No window system to show it on: say it where someone may read it.
        std::fprintf(stderr, "%s: %s\n", request.title.toLocal8Bit().constData(),
                     request.text.toLocal8Bit().constData());
        return closedResult(request.buttons);
    }
    // Created with NoButton because the buttons are added one by one below, where each pointer can
    // be paired with its result. The active window becomes the parent; it may be null.
    QMessageBox box(iconOf(request.kind), request.title, request.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Error texts carry outside input (addresses, file names): never let them be markup.
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QAbstractButton*, TModalResult>> results;
    for (TMsgDlgBtn b : allButtons) {
        if (!request.buttons.contains(b))
            continue;
        QAbstractButton* button = nullptr;
        if (QMessageBox::StandardButton standard = standardButtonOf(b);
            standard != QMessageBox::NoButton)
            button = box.addButton(standard);
        else
            button = box.addButton(QStringLiteral("&All"), QMessageBox::AcceptRole);
        // The box owns the button; the pointer kept here serves only for comparison while the box
        // lives.
        results.emplace_back(button, modalResultOf(b));
    }
    execModal(box);
    // Null when the box was ended from code without a click, as by reject(); it then matches no
    // entry and closedResult decides.
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : results)
        if (button == clicked)
            return result;
    return closedResult(request.buttons);
}

} // namespace

TModalResult modalResultOf(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbHelp:
        break;
    }
    return mrNone;
}

// The unnamed last parameter is the help context, which is accepted for the callers' sake and has
// no effect.
TModalResult MessageDlg(const QString& msg, TMsgDlgType kind, TMsgDlgButtons buttons, int) {
    // Done before the request is built, so a responder sees the OK button too and closedResult
    // gives mrOk.
    if (buttons.empty())
        buttons = {mbOK};
    MessageBoxRequest request{applicationTitle(), msg, kind, buttons};
    if (!responder())
        return showBox(request);
    // Copy: the responder may install another one while it runs.
    MessageResponder current = responder();
    TModalResult answer = current(request);
    // Only the result of a button on the box passes: for {mbYes, mbNo}, mrYes (6) is returned as
    // it is, while mrOk (1) matches nothing and becomes mrNo (7). mbHelp is skipped because its
    // result is mrNone, which must count as no button pressed.
    for (TMsgDlgBtn b : allButtons)
        if (buttons.contains(b) && b != mbHelp && modalResultOf(b) == answer)
            return answer;
    return closedResult(buttons);
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                        int helpContext) {
    return MessageDlg(QString::fromStdString(msg), kind, buttons, helpContext);
}

TModalResult MessageDlg(const char* msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                        int helpContext) {
    // A null pointer shows as an empty message.
    return MessageDlg(QString::fromUtf8(msg ? msg : ""), kind, buttons, helpContext);
}

void ShowMessage(const QString& msg) {
    MessageDlg(msg, mtCustom, {mbOK});
}

void ShowMessage(const std::string& msg) {
    ShowMessage(QString::fromStdString(msg));
}

void ShowMessage(const char* msg) {
    ShowMessage(QString::fromUtf8(msg ? msg : ""));
}

MessageResponder setMessageResponder(MessageResponder newResponder) {
    // The old responder is handed back so that a caller can reinstall it later, as MessageRecorder
    // does.
    return std::exchange(responder(), std::move(newResponder));
}
