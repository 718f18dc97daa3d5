#include "activity_log.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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
    // A tab nobody is looking at is not laid out line by line during a run: its lines wait
    // (the newest keptLines of them) until the tab is shown or the batch ends.
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (text_->isVisible())
            flush();
    });
    text_->installEventFilter(this);
}

bool ActivityLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::Show)
        flush();
    return QObject::eventFilter(watched, event);
}

ActivityLog::~ActivityLog() = default;

void ActivityLog::append(const QString& line) {
    if (file_)
        file_->write(line);
    show(line);
}

void ActivityLog::show(const QString& line) {
    if (batches_ == 0) {
        flush();
        text_->appendPlainText(line);
        dropOldest();
        return;
    }
    pending_.append(line);
    // The text would drop the oldest of them at the hand-over anyway.
    if (linesKept_ > 0 && pending_.size() > linesKept_)
        pending_.removeFirst();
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
    dropOldest();
}

void ActivityLog::dropOldest() {
    // Not the text's own maximumBlockCount: it steps a cursor over every block it drops, laying
    // each one out, which made a long run's lines three times dearer. One selection from the
    // top to the first block kept, one removal.
    QTextDocument* document = text_->document();
    const int excess = document->blockCount() - linesKept_;
    if (linesKept_ <= 0 || excess <= 0)
        return;
    QTextCursor cut(document);
    cut.beginEditBlock();
    cut.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

void ActivityLog::writeToFile(const QString& path, ActivityLogFile::Limits limits) {
    file_ = std::make_unique<ActivityLogFile>(
        path, [this](const QString& trouble) { show(trouble); }, limits);
}

void ActivityLog::runBegins() {
    if (file_)
        file_->beginRun();
}

void ActivityLog::runEnds() {
    if (file_)
        file_->endRun();
}

ActivityLog::Batch::Batch(ActivityLog& log) : log_(log) {
    ++log_.batches_;
}

ActivityLog::Batch::~Batch() {
    if (--log_.batches_ == 0)
        log_.flush();
}
