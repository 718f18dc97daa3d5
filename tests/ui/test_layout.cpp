// The window's layout at its edges: at the minimum size no control overlaps another or leaves
// the window, on every tab and in Full Screen; at the first start's size every caption fits
// its control.
#include "window_helpers.h"

#include "message_recorder.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Layout = WindowTest;

// Lets the layouts take in what changed (a hidden tab widget, a new size) before looking.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

std::string nameOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        return w->metaObject()->className() + std::string(" '") + b->text().toStdString() + "'";
    return w->metaObject()->className() + std::string(" at ") + std::to_string(w->x()) + "," +
           std::to_string(w->y());
}

// The part of `w` that its parents leave visible, in the window's coordinates.
QRect visiblePart(const QWidget* w) {
    QRect part(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        part &= QRect(p->mapTo(w->window(), QPoint(0, 0)), p->size());
    return part;
}

// What a person sees as separate controls: the current page's own controls, the button
// strip, the list, the picture's box, the tab bar, the menu bar and the status line.
std::vector<QWidget*> visibleControls(TfrmWebsite& w) {
    std::vector<QWidget*> controls;
    if (w.PageControl1->isVisible()) {
        controls.push_back(w.PageControl1->tabBar());
        for (QWidget* c : w.PageControl1->currentWidget()->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly))
            controls.push_back(c);
    }
    for (QWidget* c : w.Panel2->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        controls.push_back(c);
    for (QWidget* c : std::vector<QWidget*>{w.imageList, w.ScrollBox1, w.MainMenu1, w.StatusBar1})
        controls.push_back(c);
    std::erase_if(controls, [](const QWidget* c) { return !c->isVisible(); });
    return controls;
}

// Where a control draws and takes clicks, in the window's coordinates. A check box's widget
// may run on past its caption under the box beside it (the design has "Use Proxy:" do so);
// what it shows and answers to is its indicator and caption.
QRect drawnRect(const QWidget* c) {
    QRect r = c->rect();
    if (const auto* box = qobject_cast<const QCheckBox*>(c)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        option.iconSize = box->iconSize();
        r = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box) & r;
    }
    return r.translated(c->mapTo(c->window(), QPoint(0, 0)));
}

void expectApartAndInside(TfrmWebsite& w) {
    const std::vector<QWidget*> controls = visibleControls(w);
    ASSERT_GT(controls.size(), 8u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QWidget* c = controls[i];
        const QRect whole(c->mapTo(&w, QPoint(0, 0)), c->size());
        EXPECT_FALSE(whole.isEmpty()) << nameOf(c);
        EXPECT_EQ(visiblePart(c), whole) << nameOf(c) << " is cut by the edge of what holds it";
        EXPECT_TRUE(w.rect().contains(whole)) << nameOf(c);
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(drawnRect(c).intersects(drawnRect(controls[j])))
                << nameOf(c) << " overlaps " << nameOf(controls[j]);
    }
}

TEST_F(Layout, AtTheMinimumSizeNoControlOverlapsAnotherOrLeavesTheWindow) {
    TfrmWebsite& w = openWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize()) << "no smaller than the minimum";
    for (QWidget* page : {w.Site, w.Options}) {
        SCOPED_TRACE(w.PageControl1->tabText(w.PageControl1->indexOf(page)).toStdString());
        w.PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        expectApartAndInside(w);
    }
    // The gallery keeps a few rows of its list.
    EXPECT_GE(w.imageList->height(), 5 * w.imageList->fontMetrics().height());

    // Full Screen: the gallery alone, at the smaller minimum it allows; the tabs coming back
    // bring their room back.
    w.FullScreen1->trigger();
    settle();
    w.resize(100, 100);
    settle();
    {
        SCOPED_TRACE("Full Screen");
        EXPECT_EQ(w.size(), w.minimumSize());
        expectApartAndInside(w);
    }
    w.FullScreen1->trigger();
    QCoreApplication::processEvents();
    w.PageControl1->setCurrentWidget(w.Site);
    QCoreApplication::processEvents();
    SCOPED_TRACE("tabs back");
    expectApartAndInside(w);
}

TEST_F(Layout, AtTheFirstStartsSizeEveryCaptionFitsItsControl) {
    TfrmWebsite& w = openWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    const QStyle* style = w.style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // What the style adds around a caption (QCommonStyle's push button and check box sizes).
    const int buttonMargins = style->pixelMetric(QStyle::PM_ButtonMargin) + 2 * frame;
    const int checkMargins = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                             style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    for (QWidget* page : {w.Site, w.Options}) {
        w.PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        for (QWidget* c : visibleControls(w)) {
            const auto* b = qobject_cast<QAbstractButton*>(c);
            if (!b)
                continue;
            SCOPED_TRACE(nameOf(b));
            const QString caption = QString(b->text()).remove('&');
            const int needed = b->fontMetrics().horizontalAdvance(caption) +
                               (qobject_cast<const QCheckBox*>(b) ? checkMargins : buttonMargins);
            EXPECT_LE(needed, b->width());
            EXPECT_EQ(visiblePart(b), QRect(b->mapTo(&w, QPoint(0, 0)), b->size()))
                << "not cut by the window's edge";
        }
    }
    EXPECT_LE(w.btnDisplay->mapTo(&w, QPoint(w.btnDisplay->width(), 0)).x(), w.width());
}

} // namespace
