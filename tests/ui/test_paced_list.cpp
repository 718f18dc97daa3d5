// The gallery's list box when entries arrive in a burst, as a crawl lists them: every entry
// is there, where it is asked for at once, laid out soon without being asked, and reached by
// the keyboard.
#include "paced_list_widget.h"
#include "window_helpers.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
class PacedList : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        list = std::make_unique<PacedListWidget>();
        list->setUniformItemSizes(true);
        list->setLayoutMode(QListView::Batched);
        list->resize(160, 120);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    // One entry after a quiet interval, laid out at once, then `more` entries at once.
    void burst(int more) {
        QTest::qWait(40);
        list->addItem("first.jpg");
        EXPECT_FALSE(list->visualItemRect(list->item(0)).isEmpty());
        for (int i = 1; i <= more; ++i)
            list->addItem(QString("picture%1.jpg").arg(i));
    }

    std::unique_ptr<PacedListWidget> list;
};

TEST_F(PacedList, EntriesOfABurstAreFoundWhereTheyAreAtOnce) {
    burst(39);
    ASSERT_EQ(list->count(), 40);
    for (int row : {1, 20, 39}) {
        SCOPED_TRACE(row);
        const QRect rect = list->visualItemRect(list->item(row));
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_GT(rect.top(), list->visualItemRect(list->item(row - 1)).top());
        EXPECT_EQ(list->itemAt(rect.center()), list->item(row));
    }
}

TEST_F(PacedList, ABurstIsLaidOutWithoutAnyoneAsking) {
    burst(499);
    // Nothing asks where an entry is; the scroll range still comes to cover all of them (the
    // box shows fewer than 100 of its 500 entries at a time).
    QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->maximum() > 400, 2000);
    list->scrollToBottom();
    EXPECT_EQ(list->itemAt(list->visualItemRect(list->item(499)).center()), list->item(499));
}

TEST_F(PacedList, TheKeyboardReachesTheLastEntryOfABurst) {
    QTest::qWait(40);
    list->addItem("first.jpg");
    list->setCurrentRow(0);
    for (int i = 1; i < 40; ++i)
        list->addItem(QString("picture%1.jpg").arg(i));
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_End);
    EXPECT_EQ(list->currentRow(), 39);
    QTest::keyClick(list.get(), Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 38);
}
// Entries moved or deleted right after a burst, the last ones among them, leave the others
// where they belong.
TEST_F(PacedList, EntriesRemovedRightAfterABurstLeaveTheRestInPlace) {
    burst(39);
    delete list->takeItem(39);
    delete list->takeItem(20);
    ASSERT_EQ(list->count(), 38);
    EXPECT_EQ(list->item(20)->text(), "picture21.jpg");
    for (int row : {20, 37}) {
        SCOPED_TRACE(row);
        const QRect rect = list->visualItemRect(list->item(row));
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_GT(rect.top(), list->visualItemRect(list->item(row - 1)).top());
        EXPECT_EQ(list->itemAt(rect.center()), list->item(row));
    }
}
} // namespace
