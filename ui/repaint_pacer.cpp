/*
 * Filters the window's UpdateRequest events: one arriving after the interval has passed goes
 * through, an earlier one is swallowed and a single-shot timer has deliver() send a fresh one in
 * its place.
 */
#include "repaint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

RepaintPacer::RepaintPacer(QWidget* window, int intervalMs)
    : window_(window), intervalMs_(intervalMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { deliver(); });
    window_->installEventFilter(this);
}

RepaintPacer::~RepaintPacer() {
    window_->removeEventFilter(this);
    if (held_) {
        held_ = false;
        // The window's repaint bookkeeping still waits for this request; hand it over.
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    }
}

bool RepaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest || passing_)
        return false;
    if (!sincePaint_.isValid() || sincePaint_.elapsed() >= intervalMs_) {
        sincePaint_.restart();
        return false; // paint now
    }
    // Further requests while one is held leave the timer alone, so a steady stream cannot postpone
    // the repaint. At 50 ms, a request 20 ms after the last paint waits 30.
    if (!held_) {
        held_ = true;
        timer_.start(intervalMs_ - static_cast<int>(sincePaint_.elapsed()));
    }
    return true; // held until the interval is up
}

void RepaintPacer::deliver() {
    if (!held_)
        return;
    held_ = false;
    sincePaint_.restart();
    // sendEvent runs eventFilter before it returns; with sincePaint_ just restarted, the filter
    // would hold this request again without the flag.
    passing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    passing_ = false;
}
