// The real window for the walk benchmark, in a process of its own so that its peak resident size
// is the window's alone: on the offscreen platform, with the settings a person would give it
// (the address, the depth, the two folders; offsite walks off, each picture once, no size
// limit, no proxy; the other boxes as the window starts), Go! pressed and the run awaited.
// Prints the run's summary line; message boxes are answered at once and printed too.
//
//   site_walk_window ADDRESS DEPTH INCOMING TRANSFER
#include "message_recorder.h"
#include "website.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: site_walk_window ADDRESS DEPTH INCOMING TRANSFER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setProgramTexts();
    MessageRecorder boxes;
    auto* form = new TfrmWebsite;
    form->show();
    form->incomingDir->setText(QString::fromLocal8Bit(argv[3]));
    form->xferDir->setText(QString::fromLocal8Bit(argv[4]));
    form->recurseDepth->setText(QString::fromLocal8Bit(argv[2]));
    form->walkOffsite->setChecked(true);
    form->getTwice->setChecked(true);
    form->chkSameName->setChecked(false);
    form->chkMinSize->setChecked(false);
    form->isProxy->setChecked(false);
    form->urlSelector->setEditText(QString::fromLocal8Bit(argv[1]));
    // The button, as a person presses it: what escapes the run ends in the window's error box.
    form->btnGo->click();

    const QStringList lines = form->textLog->toPlainText().split('\n');
    for (const QString& line : lines)
        if (line.startsWith("Run summary:"))
            std::printf("%s\n", line.toLocal8Bit().constData());
    for (const QString& text : boxes.texts())
        std::printf("message box: %s\n", text.toLocal8Bit().constData());
    delete form;
    return 0;
}
