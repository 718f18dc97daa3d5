/*
 * Drives the real form through its widgets and reads results back from its log, status bar, image
 * list and the incoming folder. SetUp gives each test fresh folders and known settings, and
 * TearDown takes things down in the reverse order. Code that must act in the middle of a run goes
 * through whenDuringRun, because pressGo does not return until the click has been handled.
 */
#include "crawl_fixture.h"

#include "run_summary.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

void CrawlTest::SetUp() {
    // On failure the rest of SetUp and the test body are skipped, but TearDown still runs; its
    // resets accept null pointers.
    ASSERT_TRUE(dirs_.isValid());
    incoming_ = (dirs_.path() + "/incoming").toStdString();
    xfer_ = (dirs_.path() + "/xfer").toStdString();
    std::filesystem::create_directories(incoming_);
    std::filesystem::create_directories(xfer_);
    // Installed before the form exists, so a box raised while the form is being built is answered
    // too.
    boxes = std::make_unique<MessageRecorder>();
    form = std::make_unique<TfrmWebsite>();
    form->incomingDir->setText(QString::fromStdString(incoming_));
    form->xferDir->setText(QString::fromStdString(xfer_));
    form->recurseDepth->setText("2");
    for (QCheckBox* c :
         {form->walkOffsite, form->getTwice, form->chkSameName, form->chkMinSize, form->isProxy})
        c->setChecked(false);
    form->minSize->clear();
    form->urlSelector->clear();
    form->show();
}

void CrawlTest::TearDown() {
    // The timers go first, since their callbacks may still refer to the form.
    pollers_.clear();
    form.reset();
    boxes.reset();
}

void CrawlTest::runFrom(const std::string& address) {
    form->urlSelector->setEditText(QString::fromStdString(address));
    pressGo();
}

void CrawlTest::pressGo() {
    form->btnGo->click();
}

std::vector<std::string> CrawlTest::logLines() const {
    std::vector<std::string> lines;
    const QString text = form->textLog->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return lines;
    // Expected lines must be written in the form withRunTimeHidden gives, as that is what logIndex
    // compares, whole line against whole line.
    for (const QString& line : text.split('\n'))
        lines.push_back(withRunTimeHidden(line.toStdString()));
    return lines;
}

bool CrawlTest::logHas(const std::string& line) const {
    return logIndex(line) >= 0;
}

int CrawlTest::logIndex(const std::string& line) const {
    const auto lines = logLines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

std::string CrawlTest::status() const {
    return form->StatusBar1->currentMessage().toStdString();
}

std::vector<std::string> CrawlTest::incomingFiles() const {
    std::vector<std::string> names;
    // Subfolders are listed by name too, but not entered.
    for (const auto& e : std::filesystem::directory_iterator(incoming_))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CrawlTest::galleryEntries() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->imageList->count(); ++i)
        names.push_back(form->imageList->item(i)->text().toStdString());
    return names;
}

void CrawlTest::whenDuringRun(std::function<bool()> ready, std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    // The callback keeps this plain pointer; it stays good when ownership moves into pollers_
    // below.
    QTimer* t = timer.get();
    t->setInterval(2);
    QObject::connect(t, &QTimer::timeout,
                     [t, ready = std::move(ready), action = std::move(action)] {
                         if (!ready())
                             return;
                         // Stopped before the action, which may itself run an event loop where
                         // another tick would start it again.
                         t->stop();
                         action();
                     });
    t->start();
    // A condition that never holds fails nothing by itself; the timer just polls until TearDown.
    pollers_.push_back(std::move(timer));
}
