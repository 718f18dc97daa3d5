// TAuthenticate: the site login dialog the crawl opens when a server asks for a login. Modal.
// Its outcome reaches the caller only through the login flag and the client's credentials:
// OK (or Enter) copies the login and password and sets the flag, Cancel (or Escape) clears the
// flag, closing by the title bar leaves both as they were.
#pragma once

#include "nmhttp.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TAuthenticate : public QDialog {
    Q_OBJECT

public:
    // Receives the login and password when OK is pressed; they stay in memory only.
    using LoginStore = std::function<void(const std::string& userId, const std::string& password)>;

    TAuthenticate(QWidget* owner, LoginStore storeLogin, bool& loginGiven);
    // OK sets the HTTP client's UserId and Password.
    TAuthenticate(QWidget* owner, THeaderInfo& headerInfo, bool& loginGiven);

    QLabel* Label3 = nullptr;
    QLabel* askerLabel = nullptr;  // "HOST asks for a login to \"REALM\"", under Label3
    QLabel* failedLabel = nullptr; // "Login failed for HOST.", above the boxes after a refusal
    QLabel* Label1 = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

    // Names the host that asks, under the dialog's own text.
    void showAsker(const QString& line);
    // The login given for that host was refused: says so above the boxes and puts the user
    // name back in its box, the password box ready for the next try.
    void showFailure(const QString& line, const QString& userId);
    void Button1Click();
    void Button2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    LoginStore storeLogin_;
    bool& loginGiven_;
};
