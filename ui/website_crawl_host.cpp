// The window as the crawl engine sees it: its boxes read at the moment the engine asks, its
// status line, progress, log and gallery told, its message boxes and login dialog asked; and
// the crawl's handlers, each forwarded to the engine.
#include "website.h"

#include "activity_log.h"
#include "crawl_text.h"
#include "password_dlg.h"
#include "repaint_pacer.h"
#include "site_crawl.h"
#include "vcl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

// ---- forwards ----

void TfrmWebsite::btnGoClick() { crawl_->btnGoClick(); }
void TfrmWebsite::btnStopClick() { crawl_->btnStopClick(); }
void TfrmWebsite::go(const std::string& url, int level) { crawl_->go(url, level); }
void TfrmWebsite::scanPage(int level, const std::string& base) { crawl_->scanPage(level, base); }
void TfrmWebsite::retrieveImage(const std::string& address) { crawl_->retrieveImage(address); }
void TfrmWebsite::NMHTTP1HostResolved() { crawl_->NMHTTP1HostResolved(); }
void TfrmWebsite::NMHTTP1Connect() { crawl_->NMHTTP1Connect(); }
void TfrmWebsite::NMHTTP1InvalidHost(bool& handled) { crawl_->NMHTTP1InvalidHost(handled); }
void TfrmWebsite::NMHTTP1ConnectionFailed() { crawl_->NMHTTP1ConnectionFailed(); }
void TfrmWebsite::NMHTTP1PacketRecvd() { crawl_->NMHTTP1PacketRecvd(); }
void TfrmWebsite::NMHTTP1Redirect(bool& handled) { crawl_->NMHTTP1Redirect(handled); }
void TfrmWebsite::NMHTTP1Success(TCmdType kind) { crawl_->NMHTTP1Success(kind); }
void TfrmWebsite::NMHTTP1Failure(TCmdType kind) { crawl_->NMHTTP1Failure(kind); }
void TfrmWebsite::NMHTTP1Status(const std::string& status) { crawl_->NMHTTP1Status(status); }
void TfrmWebsite::NMHTTP1Disconnect() { crawl_->NMHTTP1Disconnect(); }
void TfrmWebsite::NMHTTP1AuthenticationNeeded() { crawl_->NMHTTP1AuthenticationNeeded(); }

// ---- live reads ----

std::string TfrmWebsite::addressText() { return urlSelector->currentText().toStdString(); }
std::string TfrmWebsite::incomingText() { return textOf(incomingDir); }
std::string TfrmWebsite::transferText() { return textOf(xferDir); }
std::string TfrmWebsite::depthText() { return textOf(recurseDepth); }
bool TfrmWebsite::walkOffsiteChecked() { return walkOffsite->isChecked(); }
bool TfrmWebsite::getTwiceChecked() { return getTwice->isChecked(); }
bool TfrmWebsite::sameNameChecked() { return chkSameName->isChecked(); }
bool TfrmWebsite::minSizeChecked() { return chkMinSize->isChecked(); }
std::string TfrmWebsite::minSizeText() { return textOf(minSize); }
bool TfrmWebsite::proxyChecked() { return isProxy->isChecked(); }
std::string TfrmWebsite::proxyHostText() { return textOf(Edit1); }
std::string TfrmWebsite::proxyPortText() { return textOf(Edit3); }
std::string TfrmWebsite::waitBetweenRequestsText() { return textOf(waitBetween); }
int TfrmWebsite::connectionsPerSite() { return connectionsBox->value(); }
bool TfrmWebsite::widerPictureSourcesChecked() { return chkWiderSources->isChecked(); }
bool TfrmWebsite::morePictureTypesChecked() { return chkMoreTypes->isChecked(); }
bool TfrmWebsite::readMarkupChecked() { return chkReadMarkup->isChecked(); }
bool TfrmWebsite::skipEarlierRunsChecked() { return chkSkipEarlier->isChecked(); }
bool TfrmWebsite::skipDuplicatesChecked() { return chkSkipDuplicates->isChecked(); }
std::string TfrmWebsite::minPixelsText() { return textOf(minPixels); }

PictureArchive* TfrmWebsite::archive() {
    if (!archive_)
        archive_ = std::make_unique<PictureArchive>(PictureArchive::defaultPath());
    return archive_.get();
}

// ---- tells ----

void TfrmWebsite::runBegins() {
    if (runLogBatches_.empty()) {
        btnGo->setEnabled(false);
        Stop1->setEnabled(true);
        // The outermost run paces the window's repaints; a nested one shares its pacer.
        runPacer_ = std::make_unique<RepaintPacer>(this);
        ActivityLog::of(textLog).runBegins();
    }
    // The run's log lines go in batches; all of them are in the log when the run returns.
    runLogBatches_.push_back(std::make_unique<ActivityLog::Batch>(ActivityLog::of(textLog)));
}

void TfrmWebsite::runEnds() {
    if (runLogBatches_.empty())
        return;
    runLogBatches_.pop_back();
    if (runLogBatches_.empty()) {
        ActivityLog::of(textLog).runEnds();
        runPacer_.reset();
        btnGo->setEnabled(true);
        Stop1->setEnabled(false);
    }
}

void TfrmWebsite::recordHistory(const std::string& typed) {
    // Newest first, no repeats, at most 8.
    const QString entry = qText(typed);
    urlSelector->insertItem(0, entry);
    for (int i = urlSelector->count() - 1; i >= 1; --i)
        if (urlSelector->itemText(i) == entry)
            urlSelector->removeItem(i);
    urlSelector->setCurrentIndex(0);
    while (urlSelector->count() > 8)
        urlSelector->removeItem(8);
}

void TfrmWebsite::showStatus(const std::string& text) {
    if (StatusBar1) // events that come while the window is going find no status line
        StatusBar1->showMessage(qText(text));
}

void TfrmWebsite::addToLog(const std::string& text) {
    ActivityLog::of(textLog).append(qText(text));
}

void TfrmWebsite::showProgress(int maximum, int position) {
    // The bar repaints itself at once on every new value, so it is given only the value it
    // ends with.
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(position);
}

void TfrmWebsite::showProgressPosition(int position) {
    ProgressBar1->setValue(position);
}

void TfrmWebsite::showProgressLabel(const std::string& text) {
    // Every change of a control repaints it; the label is emptied after every request, mostly
    // when it is empty already.
    const QString label = qText(text);
    if (progressLabel->text() != label)
        progressLabel->setText(label);
}

void TfrmWebsite::pictureListed(const std::string& name) {
    listPicture(name);
}

// ---- asks ----

bool TfrmWebsite::askYesNo(const std::string& question) {
    return MessageDlg(question, mtError, {mbYes, mbNo}) == mrYes;
}

void TfrmWebsite::showError(const std::string& text) {
    // The user reading the box sees the log up to this moment.
    ActivityLog::of(textLog).flush();
    MessageDlg(text, mtError, {mbOK});
}

LoginAnswer TfrmWebsite::askLogin(const LoginAsk& ask) {
    // The user answering the dialog sees the log up to this request.
    ActivityLog::of(textLog).flush();
    LoginAnswer answer;
    // The dialog's Cancel clears the flag and its OK hands over the login; closing it any
    // other way does neither.
    bool notRefused = true;
    {
        // One dialog per request for a login, freed once answered: the user may be asked
        // many times in a session.
        TAuthenticate dialog(
            this,
            [&answer](const std::string& userId, const std::string& password) {
                answer.outcome = LoginAnswer::Outcome::Given;
                answer.userId = userId;
                answer.password = password;
            },
            notRefused);
        dialog.showAsker(QString::fromStdString(askerLine(ask)));
        if (ask.failed)
            dialog.showFailure(QString::fromStdString(loginFailedLine(ask)),
                               QString::fromStdString(ask.userId));
        execModal(dialog);
    }
    if (answer.outcome != LoginAnswer::Outcome::Given && !notRefused)
        answer.outcome = LoginAnswer::Outcome::Refused;
    return answer;
}

void TfrmWebsite::restartFromAddressBox() {
    // The nested run's errors are its own: reported, and the interrupted walk goes on.
    vclGuard([this] { crawl_->btnGoClick(); });
}
