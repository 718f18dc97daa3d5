// Message boxes, the standard error report and the handler guard, on the offscreen platform.
#include "message_recorder.h"
#include "vcl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace {

// The last character decides: a full stop is added when its code is above that of '.', so letters,
// digits, ']' and '/' get one, while '!', ')' and both quotes lie below and do not. A message
// already ending in '.' and an empty one stay as they are.
TEST(ErrorReportText, AddsAFullStopAfterCharactersAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Unable to create directory", "Unable to create directory."},
        {"Error 404", "Error 404."},
        {"Failed to set data for 'Top'", "Failed to set data for 'Top'"},
        {"Done!", "Done!"},
        {"Done.", "Done."},
        {"(see above)", "(see above)"},
        {"say \"no\"", "say \"no\""},
        {"a/b/", "a/b/."}, // '/' lies just above '.'
        {"[x]", "[x]."},
        {"caf\xC3\xA9", "caf\xC3\xA9."},
        {"", ""},
    };
    // Decoding as UTF-8 turns the two bytes at the end of the "caf" case into one character above
    // '.'. The message is streamed so that a failure names its case.
    for (const Case& c : cases)
        EXPECT_EQ(errorReportText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

TEST(VclGuard, AnEscapingErrorEndsTheHandlerInTheStandardReport) {
    MessageRecorder boxes;
    int steps = 0;
    // vclGuard returns false when the handler threw and true when it ran to its end. The throw
    // skips the second increment, so steps must be 1.
    EXPECT_FALSE(vclGuard([&] {
        ++steps;
        throw std::runtime_error("Unable to create directory");
        ++steps;
    }));
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const MessageBoxRequest& box = boxes.shown()[0];
    EXPECT_EQ(box.title, "Gleanery!");
    EXPECT_EQ(box.text, "Unable to create directory.");
    EXPECT_EQ(box.kind, mtError);
    EXPECT_EQ(box.buttons, (TMsgDlgButtons{mbOK}));

    // Something thrown that is no std::exception carries no message, so the report falls back to a
    // fixed text.
    EXPECT_FALSE(vclGuard([] { throw 42; }));
    EXPECT_EQ(boxes.shown().back().text, "Unknown exception.");

    // A handler that succeeds opens no box, so the count stays at the two from the failures above.
    EXPECT_TRUE(vclGuard([&] { ++steps; }));
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST(VclGuard, SlotKeepsExceptionsFromQt) {
    MessageRecorder boxes;
    QPushButton button(QStringLiteral("Go"));
    int clicks = 0;
    // Qt does not support exceptions leaving a slot, so vclSlot must catch them. The first click
    // throws; the second shows that the button and its connection still work afterwards, and that
    // only the failure was reported.
    QObject::connect(&button, &QPushButton::clicked, &button, vclSlot([&] {
        if (++clicks == 1)
            throw std::runtime_error("first click fails");
    }));
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.texts(), std::vector<QString>{"first click fails."});
}

// An answer counts only when the box has that button. Anything else gives the result of closing
// the box: Cancel if it has one, No for Yes/No, OK for a lone OK button.
TEST(MessageDlg, ResponderAnswersWithOneOfTheBoxButtons) {
    struct Case {
        TMsgDlgButtons buttons;
        TModalResult answer;
        TModalResult result;
    };
    const Case cases[] = {
        {{mbYes, mbNo}, mrYes, mrYes},
        {{mbYes, mbNo}, mrNo, mrNo},
        {{mbYes, mbNo}, mrOk, mrNo}, // not on the box: taken as closed
        {{mbYes, mbNo, mbCancel}, mrNone, mrCancel},
        {{mbOK}, mrCancel, mrOk},
        {{}, mrOk, mrOk}, // no buttons is an OK box
        {{mbAbort, mbRetry, mbIgnore}, mrRetry, mrRetry},
    };
    for (const Case& c : cases) {
        TModalResult answer = c.answer;
        // The setter hands back the responder before it, which is put back in each pass so that no
        // case runs with the responder of another.
        MessageResponder previous =
            setMessageResponder([answer](const MessageBoxRequest&) { return answer; });
        EXPECT_EQ(MessageDlg("Incoming directory doesn't exist -- create?", mtError, c.buttons),
                  c.result);
        setMessageResponder(previous);
    }
}

TEST(MessageDlg, RecorderQueuesAnswersAndRestoresTheResponderBefore) {
    // The one queued No must survive the inner recorder. A recorder that has run out would answer
    // Yes to the last box here, so getting No there shows that the inner one took nothing from
    // this queue.
    MessageRecorder outer({mrNo});
    {
        MessageRecorder inner({mrNo, mrCancel});
        EXPECT_EQ(MessageDlg("a", mtConfirmation, {mbYes, mbNo}), mrNo);
        EXPECT_EQ(MessageDlg("b", mtWarning, {mbOK, mbCancel}), mrCancel);
        // Out of answers: the first of Yes, OK, No, Cancel that the box has.
        EXPECT_EQ(MessageDlg("c", mtError, {mbNo, mbYes}), mrYes);
        // Cancel is listed first but No is the answer: the fixed preference decides, not the order
        // of the buttons.
        EXPECT_EQ(MessageDlg("d", mtError, {mbCancel, mbNo}), mrNo);
        ShowMessage(std::string("plain"));
        EXPECT_EQ(inner.texts(), (std::vector<QString>{"a", "b", "c", "d", "plain"}));
        EXPECT_EQ(inner.shown().back().kind, mtCustom);
        EXPECT_EQ(inner.shown().back().buttons, (TMsgDlgButtons{mbOK}));
    }
    EXPECT_EQ(MessageDlg("e", mtError, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(outer.texts(), std::vector<QString>{"e"});
}

// Without a message responder the real QMessageBox opens; a modal responder acts on it.
class RealBox : public ::testing::Test {
protected:
    // The responder set by onBox holds a pointer to this fixture, so it must be gone before the
    // fixture is destroyed.
    void TearDown() override { setModalResponder({}); }

    // Runs `act` on the box once it is up and records what the box showed.
    void onBox(std::function<void(QMessageBox&)> act) {
        // onBox returns before the box opens, so the action is captured by value.
        setModalResponder([this, act](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            format = box->textFormat();
            // Buttons are appended, so a test that opens a second box and checks them must clear
            // the list first.
            for (QAbstractButton* b : box->buttons())
                buttons << box->standardButton(b);
            // This comes last because the action closes the box, and the fields above should hold
            // what it showed while open.
            act(*box);
        });
    }

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QList<QMessageBox::StandardButton> buttons;
};

TEST_F(RealBox, ShowsTheKindTitleTextAndButtons) {
    // Clicking a real button checks the way back from Qt's button to the modal result.
    onBox([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    EXPECT_EQ(
        MessageDlg("<b>Incoming</b> directory doesn't exist -- create?", mtError, {mbYes, mbNo}),
        mrNo);
    EXPECT_EQ(title, "Gleanery!");
    EXPECT_EQ(text, "<b>Incoming</b> directory doesn't exist -- create?");
    EXPECT_EQ(format, Qt::PlainText); // outside text never turns into markup
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(buttons.contains(QMessageBox::Yes) && buttons.contains(QMessageBox::No));
    EXPECT_EQ(buttons.size(), 2);

    buttons.clear();
    onBox([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    ShowMessage("Failed to set data for 'Top'");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(text, "Failed to set data for 'Top'");
    EXPECT_EQ(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

TEST_F(RealBox, ClosedWithoutAButtonAnswersItsCloseResult) {
    struct Case {
        TMsgDlgButtons buttons;
        TModalResult result;
    };
    const Case cases[] = {
        {{mbYes, mbNo, mbCancel}, mrCancel},
        {{mbOK}, mrOk},
    };
    for (const Case& c : cases) {
        // Escape closes the box from the keyboard, and the answer must match the one a message
        // responder gets for a closed box.
        onBox([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        EXPECT_EQ(MessageDlg("x", mtWarning, c.buttons), c.result);
        EXPECT_EQ(icon, QMessageBox::Warning);
    }
    // Here the dialog is rejected directly, with no key or button involved; a Yes/No box must
    // still answer No.
    onBox([](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(MessageDlg("x", mtConfirmation, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(icon, QMessageBox::Question);
}

TEST(ExecModal, RunsTheDialogLoopWithTheResponderInsideIt) {
    QDialog dialog;
    bool visibleWhenAnswered = false;
    setModalResponder([&](QWidget& w) {
        // Visibility is read before done(), which hides the dialog. A true value shows that the
        // responder ran while the dialog was up, not ahead of it.
        visibleWhenAnswered = w.isVisible();
        static_cast<QDialog&>(w).done(mrYes);
    });
    EXPECT_EQ(execModal(dialog), mrYes);
    EXPECT_TRUE(visibleWhenAnswered);
    EXPECT_FALSE(dialog.isVisible());

    // A responder that fails closes the dialog rather than leave it waiting for a person.
    setModalResponder([](QWidget&) { throw std::runtime_error("test bug"); });
    // The exception must not come out of execModal either; the caller just sees a rejected dialog.
    EXPECT_EQ(execModal(dialog), QDialog::Rejected);

    // Plain exec() and Qt's own static boxes meet the responder too.
    int seen = 0;
    setModalResponder([&](QWidget& w) {
        ++seen;
        static_cast<QDialog&>(w).done(QDialog::Accepted);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    QMessageBox::information(nullptr, "t", "x");
    // One call comes from dialog.exec() and one from the static information box.
    EXPECT_EQ(seen, 2);

    // A modeless window is left alone.
    seen = 0;
    QDialog modeless;
    modeless.show();
    // Gives anything the show() queued a chance to run, so that a count of 0 means something.
    QApplication::processEvents();
    EXPECT_EQ(seen, 0);
    // The responder refers to locals of this test, so it must be removed before they go out of
    // scope.
    setModalResponder({});
}

} // namespace

int main(int argc, char** argv) {
    // Never a real screen, also when CTest lists the tests without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built before GoogleTest reads the arguments, so Qt takes out its own options first. It lives
    // until all tests have run, which the widgets in them need.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
