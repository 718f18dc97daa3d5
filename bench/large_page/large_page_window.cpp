// The real window, offscreen, walking one large page and stopped as a person stops it: Go!
// pressed with the address, the depth and the two folders set (the other boxes as the window
// starts), and Stop pressed a set time after the page has come (the status line says "Success",
// the scan of the page begins). Prints how long the run took to end after the click (the time
// btnGo->click() returns), measured in this process, and the run's summary line; message boxes
// are answered at once and printed too.
//
//   large_page_window ADDRESS DEPTH INCOMING TRANSFER STOP_AFTER_MS
//
// Its lines: "scan began S", "stop clicked S" (seconds since Go!), "stop to run end S", or
// "run ended before stop" when the walk was done first.
#include "message_recorder.h"
#include "website.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: large_page_window ADDRESS DEPTH INCOMING TRANSFER STOP_AFTER_MS\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int stopAfterMs = std::atoi(argv[5]);
    QApplication app(argc, argv);
    setProgramTexts();
    MessageRecorder boxes;
    auto* form = new TfrmWebsite;
    form->show();
    form->incomingDir->setText(QString::fromLocal8Bit(argv[3]));
    form->xferDir->setText(QString::fromLocal8Bit(argv[4]));
    form->recurseDepth->setText(QString::fromLocal8Bit(argv[2]));
    form->urlSelector->setEditText(QString::fromLocal8Bit(argv[1]));

    std::optional<Clock::time_point> began;
    std::optional<Clock::time_point> clicked;
    // The page's own "Success": the only page the walk fetches, its links all lead to itself.
    QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, form,
                     [&](const QString& message) {
                         if (began || message != QLatin1String("Success"))
                             return;
                         began = Clock::now();
                         QTimer::singleShot(stopAfterMs, Qt::PreciseTimer, form, [&] {
                             clicked = Clock::now();
                             form->btnStop->click();
                         });
                     });
    const Clock::time_point go = Clock::now();
    // The button, as a person presses it: what escapes the run ends in the window's error box.
    form->btnGo->click();
    const Clock::time_point ended = Clock::now();

    if (began)
        std::printf("scan began %.3f\n", secondsBetween(go, *began));
    if (clicked) {
        std::printf("stop clicked %.3f\n", secondsBetween(go, *clicked));
        std::printf("stop to run end %.4f\n", secondsBetween(*clicked, ended));
    } else {
        std::printf("run ended before stop %.3f\n", secondsBetween(go, ended));
    }
    const QStringList lines = form->textLog->toPlainText().split('\n');
    for (const QString& line : lines)
        if (line.startsWith("Run summary:"))
            std::printf("%s\n", line.toLocal8Bit().constData());
    for (const QString& text : boxes.texts())
        std::printf("message box: %s\n", text.toLocal8Bit().constData());
    delete form;
    return 0;
}
