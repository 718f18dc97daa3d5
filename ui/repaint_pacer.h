// RepaintPacer: while a crawl runs, the window is repainted at most once per interval. Each
// request changes the status line, the progress and the gallery several times in a few
// hundred microseconds; painting every one of those states would cost far more than the
// transfers themselves, and no screen shows them anyway. Nothing is lost: the held repaint
// covers every change made meanwhile and is delivered when the interval is up, or at once
// when the pacer goes. A run's window is read at a glance, not watched frame by frame, so a
// few repaints a second are plenty.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class RepaintPacer : public QObject {
public:
    explicit RepaintPacer(QWidget* window, int intervalMs = 50);
    ~RepaintPacer() override;
    RepaintPacer(const RepaintPacer&) = delete;
    RepaintPacer& operator=(const RepaintPacer&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver();

    QWidget* window_;
    int intervalMs_;
    QElapsedTimer sincePaint_;
    QTimer timer_;
    bool held_ = false;
    bool passing_ = false;
};
