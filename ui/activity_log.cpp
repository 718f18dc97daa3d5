#include "activity_log.h"

#include <QPlainTextEdit>

namespace {
// One edit per frame at 60 Hz: a user watching the Log tab sees the lines as they come.
constexpr int repaintIntervalMs = 16;
} // namespace

ActivityLog& ActivityLog::of(QPlainTextEdit* text) {
    if (auto* log = text->findChild<ActivityLog*>(QString(), Qt::FindDirectChildrenOnly))
        return *log;
    return *new ActivityLog(text, repaintIntervalMs);
}

ActivityLog::ActivityLog(QPlainTextEdit* text, int intervalMs) : QObject(text), text_(text) {
    // The log is only ever appended to; an undo record of every line would cost memory
    // without bound over a long crawl.
    text_->setUndoRedoEnabled(false);
    tick_.setSingleShot(true);
    tick_.setInterval(intervalMs);
    connect(&tick_, &QTimer::timeout, this, [this] { flush(); });
}

void ActivityLog::append(const QString& line) {
    if (batches_ == 0) {
        flush();
        text_->appendPlainText(line);
        return;
    }
    pending_.append(line);
    if (!tick_.isActive())
        tick_.start();
}

void ActivityLog::flush() {
    tick_.stop();
    if (pending_.isEmpty())
        return;
    // One insertion of many lines: each held line becomes one line of the text, as it would
    // have appended alone, and the text lays out only what it shows.
    const QString lines = pending_.join(QLatin1Char('\n'));
    pending_.clear();
    text_->appendPlainText(lines);
}

ActivityLog::Batch::Batch(ActivityLog& log) : log_(log) {
    ++log_.batches_;
}

ActivityLog::Batch::~Batch() {
    if (--log_.batches_ == 0)
        log_.flush();
}
