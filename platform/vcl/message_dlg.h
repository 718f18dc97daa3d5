// Message boxes as the forms use them: MessageDlg with its kinds, buttons and results, and
// the plain ShowMessage box. Thin wrappers over QMessageBox, captioned with the application
// title; tests answer them through setMessageResponder.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
};

// A set of buttons, written as {mbYes, mbNo}.
class TMsgDlgButtons {
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons)
            bits_ |= 1u << b;
    }
    bool contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
    bool empty() const { return bits_ == 0; }
    TMsgDlgButtons& operator<<(TMsgDlgBtn b) {
        bits_ |= 1u << b;
        return *this;
    }
    bool operator==(const TMsgDlgButtons&) const = default;

private:
    unsigned bits_ = 0;
};

// What a box or a modal form answers.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// The result a button gives (mbHelp gives mrNone).
TModalResult modalResultOf(TMsgDlgBtn button);

// Shows a modal box with the kind's icon (none for mtCustom) and the buttons; answers the
// result of the button pressed. Closing the box without a button answers mrCancel when the
// box has Cancel, else mrNo when it has No, else mrOk when it has OK. No buttons means OK.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                        int helpContext = 0);
TModalResult MessageDlg(const QString& msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                        int helpContext = 0);
TModalResult MessageDlg(const char* msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                        int helpContext = 0);

// The plain box: the message, OK, no icon.
void ShowMessage(const std::string& msg);
void ShowMessage(const QString& msg);
void ShowMessage(const char* msg);

// What a box shows, as a responder sees it.
struct MessageBoxRequest {
    QString title;
    QString text;
    TMsgDlgType kind = mtCustom; // the icon: mtCustom is none
    TMsgDlgButtons buttons;
};

// Installed, a responder answers every box instead of a person and no window opens; its
// answer must be the result of one of the box's buttons (anything else is taken as the box
// closed without a button). Returns the responder it replaces; an empty one restores real boxes.
using MessageResponder = std::function<TModalResult(const MessageBoxRequest&)>;
MessageResponder setMessageResponder(MessageResponder responder);
