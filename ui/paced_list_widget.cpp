#include "paced_list_widget.h"

#include <algorithm>

PacedListWidget::PacedListWidget(QWidget* parent, int intervalMs)
    : QListWidget(parent), intervalMs_(intervalMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { settleLayout(); });
}

void PacedListWidget::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (!held_ && (!sinceLayout_.isValid() || sinceLayout_.elapsed() >= intervalMs_)) {
        sinceLayout_.restart();
        QListWidget::rowsInserted(parent, start, end);
        return;
    }
    if (!held_) {
        held_ = true;
        timer_.start(std::max(0, intervalMs_ - static_cast<int>(sinceLayout_.elapsed())));
    }
}

void PacedListWidget::settleLayout() {
    if (!held_)
        return;
    held_ = false;
    timer_.stop();
    sinceLayout_.restart();
    // The view lays out every row again whatever rows it is told about; telling it about all
    // of them covers every insertion held back.
    const int rows = count();
    QListWidget::rowsInserted(QModelIndex(), 0, rows > 0 ? rows - 1 : 0);
}

// Asking where an entry is settles the layout first, so no answer is ever out of date.
QRect PacedListWidget::visualRect(const QModelIndex& index) const {
    const_cast<PacedListWidget*>(this)->settleLayout();
    return QListWidget::visualRect(index);
}

QModelIndex PacedListWidget::indexAt(const QPoint& point) const {
    const_cast<PacedListWidget*>(this)->settleLayout();
    return QListWidget::indexAt(point);
}

void PacedListWidget::scrollTo(const QModelIndex& index, ScrollHint hint) {
    settleLayout();
    QListWidget::scrollTo(index, hint);
}

QModelIndex PacedListWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    settleLayout();
    return QListWidget::moveCursor(action, modifiers);
}
