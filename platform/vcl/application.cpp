/*
 * Keeps the one application title and turns messages and exceptions into error boxes through
 * MessageDlg.
 */
#include "application.h"

#include "message_dlg.h"

namespace {
QString& title() {
    static QString value = QStringLiteral("Gleanery!");
    return value;
}
} // namespace

QString applicationTitle() {
    return title();
}

void setApplicationTitle(const QString& newTitle) {
    title() = newTitle;
}

QString errorReportText(const QString& message) {
    // 'd' (0x64) lies above '.' (0x2E), '!' (0x21) below it; '?' (0x3F) lies above, so "Why?"
    // becomes "Why?.".
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showErrorReport(const QString& message) {
    MessageDlg(errorReportText(message), mtError, {mbOK});
}

void showException(const std::exception& e) {
    showErrorReport(QString::fromUtf8(e.what()));
}
