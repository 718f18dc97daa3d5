/*
 * Lays out a small dialog at fixed pixel positions and turns a click on its address label into a
 * call of the opener given by the caller. The constructor builds the widgets first and runs
 * FormCreate last, because that step writes the stored address into a label that must already
 * exist. Button clicks arrive by signal and label clicks through the event filter, both inside the
 * guard wrappers.
 */
#include "about_dlg.h"

#include "gleanery_version.h"
#include "guard.h"

#include <QFont>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

namespace {
// Plain text keeps Qt from reading markup in the string. The size set here fits the label's
// current font, so a caller that changes the font must size it again.
QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Sized in pixels, not points, to match the pixel geometry of the layout.
void setPixelFont(QWidget* w, int pixels, bool underline = false) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setUnderline(underline);
    w->setFont(f);
}

void makeBlue(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
}
} // namespace

TAbout::TAbout(QWidget* owner, std::string homePage, PageOpener openWebPage)
    : QDialog(owner), homePage_(std::move(homePage)), openWebPage_(std::move(openWebPage)) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Gleanery"));
    setModal(false);
    move(192, 108);
    resize(390, 369);

    Label1 = makeLabel(this, QStringLiteral("Gleanery!"), 142, 16);
    Label1->setObjectName(QStringLiteral("Label1"));
    setPixelFont(Label1, 24);
    Label1->setAlignment(Qt::AlignCenter);
    // Sized for its text in the desktop's font; the design box is only a minimum.
    Label1->adjustSize();
    Label1->resize(std::max(99, Label1->width()), std::max(29, Label1->height()));
    // Keeps the middle of the design box: a label 119 wide starts at 142 + (99 - 119) / 2 = 132,
    // and its middle stays at 191.5.
    Label1->move(142 + (99 - Label1->width()) / 2, 16);

    Label2 = makeLabel(this, QStringLiteral("Version " GLEANERY_VERSION), 160, 56);
    Label2->setObjectName(QStringLiteral("Label2"));

    Label3 = makeLabel(this, QStringLiteral("Made by the Gleanery team"), 53, 104);
    Label3->setObjectName(QStringLiteral("Label3"));
    setPixelFont(Label3, 16);
    Label3->setGeometry(53, 104, 277, 20);

    Label5 = makeLabel(this, QStringLiteral("Please check for updates at"), 47, 160);
    Label5->setObjectName(QStringLiteral("Label5"));
    setPixelFont(Label5, 13);
    makeBlue(Label5);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setWordWrap(true);
    Label5->setGeometry(47, 160, 289, 17);

    lblUrl = makeLabel(this, QString(), 8, 192);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    setPixelFont(lblUrl, 16, true);
    makeBlue(lblUrl);
    lblUrl->setAlignment(Qt::AlignCenter);
    lblUrl->setCursor(Qt::PointingHandCursor);
    lblUrl->setGeometry(8, 192, 361, 20);
    lblUrl->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(151, 280, 81, 33);
    connect(Button1, &QPushButton::clicked, this, vclSlot([this] { Button1Click(); }));

    vclGuard([this] { FormCreate(); });
}

void TAbout::FormCreate() {
    lblUrl->setText(QString::fromStdString(homePage_));
}

void TAbout::lblUrlClick() {
    // Calling an empty std::function would throw, so without an opener the click does nothing.
    if (openWebPage_)
        openWebPage_(homePage_);
}

void TAbout::Button1Click() {
    close();
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    // A label has no click of its own: a left-button release over it is the click.
    if (watched == lblUrl && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that was pressed, even when the pointer has left it;
        // the rectangle test drops such a drag.
        if (mouse->button() == Qt::LeftButton &&
            lblUrl->rect().contains(mouse->position().toPoint())) {
            vclGuard([this] { lblUrlClick(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
