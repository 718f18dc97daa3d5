#include "user_dirs.h"

#include <QDir>
#include <QProcess>
#include <QString>

namespace {
// xdg-user-dir's answer for `name` (DESKTOP, PICTURES...), else `fallback` in the home folder.
// xdg-user-dir answers the home folder itself for a folder it knows nothing of (and user-dirs
// marks a folder turned off so); with `homeMeansNone` that answer is the fallback too.
QString userDir(const QString& name, const QString& fallback, bool homeMeansNone) {
    QProcess lookup;
    lookup.start(QStringLiteral("xdg-user-dir"), {name});
    if (lookup.waitForStarted(2000) && lookup.waitForFinished(2000) &&
        lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0) {
        const QString answer = QString::fromLocal8Bit(lookup.readAllStandardOutput()).trimmed();
        if (!answer.isEmpty() &&
            !(homeMeansNone && QDir::cleanPath(answer) == QDir::cleanPath(QDir::homePath())))
            return answer;
    } else if (lookup.state() != QProcess::NotRunning) {
        lookup.kill();
        lookup.waitForFinished(1000);
    }
    return QDir::home().filePath(fallback);
}
} // namespace

std::string picturesDir() {
    return QDir(userDir(QStringLiteral("PICTURES"), QStringLiteral("Pictures"), true))
        .filePath(QStringLiteral("Gleanery"))
        .toStdString();
}

std::string desktopDir() {
    return userDir(QStringLiteral("DESKTOP"), QStringLiteral("Desktop"), false).toStdString();
}
