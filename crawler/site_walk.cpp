// Starting a run and the walk step: btnGoClick, go.
#include "website.h"

#include "activity_log.h"
#include "crawl_text.h"
#include "nmhttp.h"
#include "repaint_pacer.h"
#include "url_helpers.h"
#include "vcl.h"
#include "whole_number.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {
bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Creates the directory and every missing one above it. An empty name is the one failure
// reported here; any other failure shows up when the first picture cannot be written.
void forceDirectories(const std::string& path) {
    if (path.empty())
        throw std::runtime_error("Unable to create directory");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// False when the directory is missing and the user would not have it created.
bool offerDirectory(const std::string& path, const char* question) {
    if (directoryExists(path))
        return true;
    if (MessageDlg(question, mtError, {mbYes, mbNo}) != mrYes)
        return false;
    forceDirectories(path);
    return true;
}

bool isPictureExtension(const std::string& extension) {
    return extension.size() == 4 && endsInPictureName(extension);
}

// Same site: the scheme compared without regard to letter case, as schemes are defined; host
// and port exactly.
bool sameSite(const std::string& a, const std::string& b) {
    const std::string siteA = siteOf(a);
    const std::string siteB = siteOf(b);
    const std::size_t schemeA = schemeEnd(siteA);
    const std::size_t schemeB = schemeEnd(siteB);
    return schemeA == schemeB && startsWithNoCase(siteA, siteB.substr(0, schemeB)) &&
           siteA.compare(schemeA, std::string::npos, siteB, schemeB) == 0;
}
} // namespace

void TfrmWebsite::btnGoClick() {
    // One run at a time: Go during a run is refused. The login restart is the one nested run,
    // started on purpose from inside the request that asked for the login.
    if (crawlRuns > 0 && !loginRestart)
        return;
    loginRestart = false;

    if (!offerDirectory(textOf(incomingDir), "Incoming directory doesn't exist -- create?"))
        return;
    if (!offerDirectory(textOf(xferDir), "Xfer directory doesn't exist -- create?"))
        return;

    NMHTTP1->ReportLevel = 2;
    stopWalk = false;

    const std::string typed = urlSelector->currentText().toStdString();
    if (typed.empty())
        return;

    if (isProxy->isChecked()) {
        NMHTTP1->Proxy = textOf(Edit1);
        NMHTTP1->ProxyPort = strToInt(textOf(Edit3));
    } else {
        // Unchecked means no proxy, also when one was used earlier in the session.
        NMHTTP1->Proxy.clear();
        NMHTTP1->ProxyPort = 0;
    }

    startUrl = isAbsoluteAddress(typed) ? typed : "http://" + typed;

    // History: newest first, no repeats, at most 8.
    const QString entry = qText(typed);
    urlSelector->insertItem(0, entry);
    for (int i = urlSelector->count() - 1; i >= 1; --i)
        if (urlSelector->itemText(i) == entry)
            urlSelector->removeItem(i);
    urlSelector->setCurrentIndex(0);
    while (urlSelector->count() > 8)
        urlSelector->removeItem(8);

    visitedPages.Clear();
    try {
        NMHTTP1->Abort();
    } catch (const EAbortError&) {
        // whatever was in progress is abandoned, which is the point
    }

    ++crawlRuns;
    btnGo->setEnabled(false);
    struct RunEnd {
        TfrmWebsite* form;
        ~RunEnd() {
            if (--form->crawlRuns == 0)
                form->btnGo->setEnabled(true);
        }
    } runEnd{this};
    // The outermost run paces the window's repaints; a nested one shares its pacer.
    std::unique_ptr<RepaintPacer> pacer;
    if (crawlRuns == 1)
        pacer = std::make_unique<RepaintPacer>(this);
    // The run's log lines go in batches; all of them are in the log when the run returns.
    ActivityLog::Batch logBatch(ActivityLog::of(textLog));
    go(startUrl, 0);
}

void TfrmWebsite::go(const std::string& address, int level) {
    if (stopWalk)
        return;
    std::string url = address;
    const bool picture = endsInPictureName(url);

    if (!picture && level >= strToInt(textOf(recurseDepth))) {
        addToLog("Depth exceeded -- not fetched.");
        return;
    }
    if (walkOffsite->isChecked() && isAbsoluteAddress(url) && !picture && !sameSite(startUrl, url))
        return;
    if (visitedPages.Contains(url))
        return;
    visitedPages.Add(url);

    const std::string extension = extensionOf(url);
    if (!isAbsoluteAddress(url))
        url = startUrl + "/" + url;

    if (isPictureExtension(extension)) {
        normalizeUrl(url);
        currentUrl = url;
        retrieveImage(url);
        return;
    }

    currentPageDir = pageDirectoryOf(url);
    NMHTTP1->InputFileMode = false;
    const std::string looking = "Looking for host..." + siteOf(url);
    StatusBar1->showMessage(qText(looking));
    addToLog(looking);
    currentPictureFile.clear();

    try {
        currentUrl = url;
        NMHTTP1->TimeOut = 0;
        NMHTTP1->HeaderInfo.Cookie = savedCookie;
        NMHTTP1->Get(url);
        if (hostInvalid) {
            hostInvalid = false;
            return;
        }
        if (redirected) {
            redirected = false;
            const std::string final = NMHTTP1->requestAddress();
            addToLog("Got link " + url + " as " + final);
            url = final;
            currentUrl = url;
            if (hostInvalid) {
                hostInvalid = false;
                return;
            }
        }
        const std::string cookie = NMHTTP1->receivedCookie();
        if (!cookie.empty())
            savedCookie = cookie;
    } catch (const ESockError& e) {
        StatusBar1->showMessage(qText(e.what()));
        addToLog(std::string("go() Socket Error:  ") + e.what());
        // The failed request's marks and body go with it: no stale page is scanned again and
        // the next page is not skipped for this one's invalid host.
        hostInvalid = false;
        redirected = false;
        NMHTTP1->Body.clear();
    } catch (const EAbortError&) {
        stopWalk = true;
        hostInvalid = false;
        redirected = false;
        addToLog("Abort Error in go()");
    }
    scanPage(level, pageDirectoryOf(url));
}
