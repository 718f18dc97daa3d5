// The HTTP client's events turned into the status line, the progress bar and the log; Stop;
// the log itself.
#include "website.h"

#include "activity_log.h"
#include "crawl_text.h"
#include "nmhttp.h"
#include "password_dlg.h"
#include "url_helpers.h"
#include "vcl.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

#include <climits>
#include <cstdint>
#include <utility>

namespace {
void showStatus(QStatusBar* bar, const std::string& text) {
    bar->showMessage(qText(text));
}

// Every change of a control repaints it; the progress is reset after every request, mostly
// when it is reset already.
void resetProgress(QProgressBar* bar, QLabel* label) {
    bar->setValue(0);
    if (!label->text().isEmpty())
        label->clear();
}
} // namespace

void TfrmWebsite::addToLog(const std::string& text) {
    ActivityLog::of(textLog).append(qText(text));
}

void TfrmWebsite::btnStopClick() {
    try {
        NMHTTP1->Abort();
    } catch (const EAbortError&) {
        // the abort of a transfer in progress is what was asked for
    }
    showStatus(StatusBar1, "Aborted by user.");
    addToLog("Aborted by user.");
}

void TfrmWebsite::NMHTTP1HostResolved() {
    showStatus(StatusBar1, "Host " + siteOf(currentPageDir) + " resolved, contacting...");
}

void TfrmWebsite::NMHTTP1Connect() {
    showStatus(StatusBar1, "Contacted " + siteOf(currentPageDir) + ", waiting for response...");
}

void TfrmWebsite::NMHTTP1InvalidHost(bool& handled) {
    (void)handled; // left false: the request fails
    showStatus(StatusBar1, "Host Invalid");
    addToLog("Host Invalid");
    hostInvalid = true;
}

void TfrmWebsite::NMHTTP1ConnectionFailed() {
    const char* text = NMHTTP1->timedOut() ? "Connection Timed out." : "Connection Failed.";
    showStatus(StatusBar1, text);
    addToLog(text);
    stopWalk = true;
}

void TfrmWebsite::NMHTTP1PacketRecvd() {
    if (currentPictureFile.empty())
        showStatus(StatusBar1, "Receiving " + currentUrl + "...");
    else
        showStatus(StatusBar1, "Receiving " + currentPictureFile);

    const std::int64_t total = NMHTTP1->announcedLength();
    const std::int64_t received = NMHTTP1->bytesReceived();
    // The bar counts in int; a body past its range is shown in coarser steps.
    int shift = 0;
    while ((total >> shift) > INT_MAX || (received >> shift) > INT_MAX)
        ++shift;
    const bool complete = received == total;
    // A body that is complete leaves the bar at 0. The bar repaints itself at once on every
    // new value, so it is given only the value it ends with.
    ProgressBar1->setMaximum(static_cast<int>(total >> shift));
    ProgressBar1->setValue(complete ? 0 : static_cast<int>(received >> shift));
    if (complete) {
        resetProgress(ProgressBar1, progressLabel);
        return;
    }
    int percent = 0;
    if (total != 0)
        percent =
            static_cast<int>(static_cast<float>(received) * 100.0f / static_cast<float>(total));
    progressLabel->setText(qText(std::to_string(percent) + "% of " + std::to_string(total)));
}

void TfrmWebsite::NMHTTP1Redirect(bool& handled) {
    handled = false; // the client follows the new location itself
    addToLog("URL redirect was requested to " + NMHTTP1->requestAddress());
    redirected = true;
}

void TfrmWebsite::NMHTTP1Success(TCmdType) {
    if (headerOnly)
        return;
    showStatus(StatusBar1, "Success");
    addToLog("Success");
    resetProgress(ProgressBar1, progressLabel);
    if (currentPictureFile.empty())
        return;
    imageList->addItem(qText(currentPictureName));
    if (imageList->count() == 1) {
        imageList->setCurrentRow(0);
        imageListClick();
    }
}

void TfrmWebsite::NMHTTP1Failure(TCmdType) {
    const int n = NMHTTP1->GetLastErrorNo();
    std::string text;
    if (n == 10035) {
        text = "File not found:  " + currentUrl;
    } else if (n == 10057) {
        text = "Object not found:  " + currentUrl;
    } else {
        text = "Failure:  " + std::to_string(n) + " ";
        resetProgress(ProgressBar1, progressLabel);
    }
    showStatus(StatusBar1, text);
    addToLog(text);
}

void TfrmWebsite::NMHTTP1Status(const std::string& status) {
    if (!StatusBar1)
        return; // the window is going
    showStatus(StatusBar1, status + " " + std::to_string(NMHTTP1->replyCode()));
}

void TfrmWebsite::NMHTTP1Disconnect() {
    if (StatusBar1 && !stopWalk)
        showStatus(StatusBar1, "Done.");
}

void TfrmWebsite::NMHTTP1AuthenticationNeeded() {
    showStatus(StatusBar1, "Need to provide Login and Password...");
    // The user answering the dialog sees the log up to this request.
    ActivityLog::of(textLog).flush();
    {
        // One dialog per request for a login, freed once answered: the user may be asked
        // many times in a session.
        // Its OK gives the login to the host that asked, whatever it had been given before.
        TAuthenticate dialog(
            this,
            [this](const std::string& userId, const std::string& password) {
                NMHTTP1->HeaderInfo.UserId = userId;
                NMHTTP1->HeaderInfo.Password = password;
                NMHTTP1->confirmLogin();
            },
            loginGiven);
        execModal(dialog);
    }
    if (!loginGiven)
        return;
    // The run starts again from the address box, nested in this request. This request's own
    // reply is what the interrupted walk scans next, not whatever the nested run fetched last.
    const std::string body = NMHTTP1->Body;
    const bool inputFileMode = NMHTTP1->InputFileMode;
    // A header request that asked for the login is still in flight, but the nested run's own
    // requests are not header requests: their successes are shown and listed. The picture it
    // was for is still the one its download then fetches, lists and names.
    const bool interruptedHeaderOnly = std::exchange(headerOnly, false);
    const std::string url = currentUrl;
    const std::string pictureFile = currentPictureFile;
    const std::string pictureName = currentPictureName;
    loginRestart = true;
    // The nested run's errors are its own: reported, and the interrupted walk goes on.
    vclGuard([this] { btnGoClick(); });
    loginRestart = false;
    headerOnly = interruptedHeaderOnly;
    currentUrl = url;
    currentPictureFile = pictureFile;
    currentPictureName = pictureName;
    NMHTTP1->Body = body;
    NMHTTP1->InputFileMode = inputFileMode;
}
