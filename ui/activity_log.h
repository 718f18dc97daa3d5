// ActivityLog: the lines of the Log tab's text, appended in batches while a crawl runs, and
// every one of them also written to the log file (ActivityLogFile) once the window names one.
// Appending one line at a time makes the text lay out every line as it arrives, and records
// every insertion for undo; a crawl adds tens of thousands of lines nobody is looking at yet.
// While a batch is open, lines are held in order and handed to the text in one edit per
// repaint interval while the text is on screen, when it comes on screen, and all of them when
// the batch ends. Outside a batch a line goes in at once. No line is ever reordered.
//
// A run can log a million lines; the text keeps the newest keptLines of them (older ones leave
// its top), so that memory, showing the tab and selecting and copying it stay small. The held
// lines are bounded alike: when the event loop does not come round to hand them over, the
// oldest held ones go, from memory only; the file has had every line already.
#pragma once

#include "activity_log_file.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QPlainTextEdit;

class ActivityLog : public QObject {
    Q_OBJECT

public:
    // The lines the Log tab keeps (and the most that are ever held for it).
    static constexpr int keptLines = 20000;

    // The log of a text, created on first use and owned by the text.
    static ActivityLog& of(QPlainTextEdit* text);
    ~ActivityLog() override;

    void append(const QString& line);
    // Hands every held line to the text now; anything about to read or show the log first
    // calls this.
    void flush();
    // The lines waiting for the next hand-over.
    int heldLines() const { return static_cast<int>(pending_.size()); }
    // Another limit than keptLines; 0 keeps every line, as the tab did before it had a limit
    // (for comparisons).
    void setLinesKept(int lines) { linesKept_ = lines; }

    // From now on every line also goes to the file at `path`; a file that cannot be written
    // says so in one line of the text (ActivityLogFile).
    void writeToFile(const QString& path, ActivityLogFile::Limits limits = {});
    // The file lines go to; nullptr before writeToFile.
    ActivityLogFile* file() const { return file_.get(); }
    // A crawl's run begins or ends (the outermost one): the file marks it and, at the end,
    // writes everything it holds.
    void runBegins();
    void runEnds();

    // Holds lines while it lives; the outermost one flushes when it ends. Nested batches share
    // the outer one.
    class Batch {
    public:
        explicit Batch(ActivityLog& log);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ActivityLog& log_;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActivityLog(QPlainTextEdit* text, int intervalMs);
    // The text's side of append: the line, or one of our own about the file.
    void show(const QString& line);
    // Takes the text back to the newest keptLines lines.
    void dropOldest();

    QPlainTextEdit* text_;
    QStringList pending_;
    QTimer tick_;
    int batches_ = 0;
    int linesKept_ = keptLines;
    std::unique_ptr<ActivityLogFile> file_;
};
