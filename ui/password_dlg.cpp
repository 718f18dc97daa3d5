#include "password_dlg.h"

#include "guard.h"
#include "message_dlg.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace {
// Plain text format shows markup characters literally, also in text set later, such as the host in
// showAsker. The label is sized to its text here because endBefore needs its real width.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The desktop's font is wider than the one the form was laid out in: a label that would run
// under the box beside it moves left just enough to end before it.
void endBefore(QLabel* label, int right) {
    // With a right edge of 140, a label at 24 that is 130 wide would end at 154, so it moves to
    // 10. One wider than 140 stops at 0 and still runs past the edge.
    if (label->x() + label->width() > right)
        label->move(std::max(0, right - label->width()), label->y());
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter is the dialog's (keyPressEvent), not Qt's default button's.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The room the failure line takes above the boxes.
constexpr int failureRoom = 22;
} // namespace

TAuthenticate::TAuthenticate(QWidget* owner, LoginStore storeLogin, bool& loginGiven)
    : QDialog(owner), storeLogin_(std::move(storeLogin)), loginGiven_(loginGiven) {
    setObjectName(QStringLiteral("Authenticate"));
    setWindowTitle(QStringLiteral("Enter Site Login"));
    setModal(true);
    move(269, 109);
    resize(378, 239);

    Label3 =
        makeLabel(this, "Label3",
                  QStringLiteral(
                      "This site requires authentication.  Please enter your account information:"),
                  32, 8);
    QFont big = Label3->font();
    big.setPixelSize(16);
    Label3->setFont(big);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setWordWrap(true);
    Label3->setGeometry(32, 8, 315, 49);

    askerLabel = makeLabel(this, "askerLabel", QString(), 32, 56);
    askerLabel->setAlignment(Qt::AlignCenter);
    askerLabel->setGeometry(32, 56, 315, 15);
    askerLabel->hide();

    Label1 = makeLabel(this, "Label1", QStringLiteral("Your Login to this Site:"), 24, 72);
    edtLogin = new QLineEdit(this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    edtLogin->setGeometry(144, 72, 185, 21);

    // The boxes start at 144, so ending at 140 leaves a gap of 4 pixels.
    endBefore(Label1, 140);

    Label2 = makeLabel(this, "Label2", QStringLiteral("Your password:"), 56, 112);
    endBefore(Label2, 140);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setGeometry(144, 104, 185, 21);
    edtPassword->setEchoMode(QLineEdit::Password);
    // Every character shows as '*', whatever the style would draw.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    Button1 = makeButton(this, "Button1", QStringLiteral("OK"));
    Button1->setGeometry(80, 152, 81, 41);
    connect(Button1, &QPushButton::clicked, this, vclSlot([this] { Button1Click(); }));
    Button2 = makeButton(this, "Button2", QStringLiteral("Cancel"));
    Button2->setGeometry(192, 152, 89, 41);
    connect(Button2, &QPushButton::clicked, this, vclSlot([this] { Button2Click(); }));
}

// The callback keeps a reference to headerInfo, which must still exist when OK is pressed.
TAuthenticate::TAuthenticate(QWidget* owner, THeaderInfo& headerInfo, bool& loginGiven)
    : TAuthenticate(
          owner,
          [&headerInfo](const std::string& userId, const std::string& password) {
              headerInfo.UserId = userId;
              headerInfo.Password = password;
          },
          loginGiven) {}

void TAuthenticate::showAsker(const QString& line) {
    askerLabel->setText(line);
    askerLabel->setToolTip(line);
    askerLabel->show();
}

void TAuthenticate::showFailure(const QString& line, const QString& userId) {
    if (!failedLabel) {
        failedLabel = makeLabel(this, "failedLabel", QString(), 32, 74);
        failedLabel->setAlignment(Qt::AlignCenter);
        failedLabel->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
        failedLabel->setGeometry(32, 74, 315, 18);
        // Everything from the boxes down makes room for it.
        for (QWidget* w : std::initializer_list<QWidget*>{Label1, edtLogin, Label2, edtPassword,
                                                          Button1, Button2})
            w->move(w->x(), w->y() + failureRoom);
        resize(width(), height() + failureRoom);
    }
    failedLabel->setText(line);
    failedLabel->show();
    edtLogin->setText(userId);
    edtPassword->clear();
    (userId.isEmpty() ? edtLogin : edtPassword)->setFocus();
}

void TAuthenticate::Button1Click() {
    // An empty std::function would throw when called, so without a store OK only sets the flag.
    // Storing comes first: if it throws, the flag is unchanged and the dialog stays open. Empty
    // boxes are passed on as empty strings.
    if (storeLogin_)
        storeLogin_(edtLogin->text().toStdString(), edtPassword->text().toStdString());
    loginGiven_ = true;
    done(mrOk);
}

void TAuthenticate::Button2Click() {
    loginGiven_ = false;
    done(mrCancel);
}

void TAuthenticate::keyPressEvent(QKeyEvent* event) {
    // As a dialog's keys are everywhere: Enter is OK and Escape Cancel, from whichever box or
    // button has the focus (Enter on a focused Cancel is Cancel). QDialog's own Escape would reject, which is the title bar's close
    // (the answer given before stands), not Cancel.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        Button2Click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused Cancel is pressed, as a dialog's focused button is; anywhere else it is OK.
        event->accept();
        if (focusWidget() == Button2)
            Button2Click();
        else
            Button1Click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
