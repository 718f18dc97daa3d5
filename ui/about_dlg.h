// TAbout: the About window. Modeless; each File > About makes a new one, owned by the main
// window; Close only hides it.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TAbout : public QDialog {
    Q_OBJECT

public:
    using PageOpener = std::function<void(const std::string& address)>;

    // `homePage` is shown in lblUrl; clicking it hands the address to `openWebPage`.
    TAbout(QWidget* owner, std::string homePage, PageOpener openWebPage);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblUrl = nullptr;
    QPushButton* Button1 = nullptr;

    void FormCreate();
    void lblUrlClick();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string homePage_;
    PageOpener openWebPage_;
};
