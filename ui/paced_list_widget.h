// PacedListWidget: a list box that lays its entries out at most once per repaint interval
// while entries keep arriving. A list view lays out all of its entries again for every entry
// added; a crawl lists pictures far faster than a screen shows them, so without pacing the
// gallery spends more time laying itself out than the crawl spends fetching. An entry added
// after a quiet interval is laid out at once, as usual; entries added in a burst are laid out
// together when the interval is up, or at once when anything asks where an entry is.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>

class PacedListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit PacedListWidget(QWidget* parent = nullptr, int intervalMs = 16);

    // Lays out the entries held back, if any.
    void settleLayout();

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    int intervalMs_;
    QElapsedTimer sinceLayout_;
    QTimer timer_;
    bool held_ = false;
};
