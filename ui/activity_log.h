// ActivityLog: the lines of the Log tab's text, appended in batches while a crawl runs.
// Appending one line at a time makes the text lay out every line as it arrives, and records
// every insertion for undo; a crawl adds tens of thousands of lines nobody is looking at yet.
// While a batch is open, lines are held in order and handed to the text in one edit per
// repaint interval, and all of them when the batch ends. Outside a batch a line goes in at
// once. No line is ever dropped or reordered.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

class ActivityLog : public QObject {
    Q_OBJECT

public:
    // The log of a text, created on first use and owned by the text.
    static ActivityLog& of(QPlainTextEdit* text);

    void append(const QString& line);
    // Hands every held line to the text now; anything about to read or show the log first
    // calls this.
    void flush();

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

private:
    ActivityLog(QPlainTextEdit* text, int intervalMs);

    QPlainTextEdit* text_;
    QStringList pending_;
    QTimer tick_;
    int batches_ = 0;
};
