/*
 * Builds the login form in code at fixed pixel positions and turns its two buttons into an outcome
 * for the caller. One constructor does the building; the other delegates to it with a callback
 * that writes into a THeaderInfo. On OK the texts of both boxes go through that callback, and then
 * the caller's flag is set and the dialog ends. The flag is held by reference, so the caller's
 * variable must outlive the dialog.
 */
#include "password_dlg.h"

#include "guard.h"
#include "message_dlg.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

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
    // Neither button is the default one: Enter must not press them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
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

void TAuthenticate::showAsker(const QString& hostAndPort) {
    askerLabel->setText(hostAndPort + QStringLiteral(" asks for a login"));
    askerLabel->show();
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
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The dialog's own Escape would close it and Enter would press a button; here they
        // do nothing.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
