/*
 * Each folder comes from the desktop environment's own answer when there is one, and from a fixed
 * fallback otherwise.
 */
#include "user_dirs.h"

#include <QDir>
#include <QProcess>
#include <QString>

#include <cstdlib>

std::string temporaryDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (tmp && *tmp)
        return tmp;
    return "/tmp";
}

std::string desktopDir() {
    QProcess lookup;
    lookup.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    // Both waits block the caller, for up to two seconds each.
    if (lookup.waitForStarted(2000) && lookup.waitForFinished(2000) &&
        lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0) {
        const QString answer = QString::fromLocal8Bit(lookup.readAllStandardOutput()).trimmed();
        if (!answer.isEmpty())
            return answer.toStdString();
    } else if (lookup.state() != QProcess::NotRunning) {
        // Ended here, so that the QProcess is not destroyed while its child runs.
        lookup.kill();
        lookup.waitForFinished(1000);
    }
    return QDir::home().filePath(QStringLiteral("Desktop")).toStdString();
}
