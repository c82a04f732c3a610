/*
 * Tests a message box that carries a check box for not showing it again. MessageDlgOnce blocks in
 * a modal event loop, so each test that calls it first creates a BoxAnswerer, whose timer fires
 * inside that loop and answers the box. The pressed button comes back as the return value, while
 * the tick is stored in the DoNotShowAgain of the caller's info. Layout and captions are checked
 * on boxes from CreateMessageDialogOnce, which these tests do not show. Timers and widgets need a
 * running QApplication.
 */
#include "foundation/gui/QKMsgBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace tunelog;

namespace {

// Answers the next message box from the event loop the modal box runs: a timer polls for
// the visible box and lets `act` answer it, so no modal box can block a headless run.
// Stops when the box was answered or when it goes out of scope.
class BoxAnswerer {
public:
    // The timeout handler captures this, so the object has to stay where it was built. The QTimer
    // member already forbids copying, and the connection ends with the timer that sends the
    // signal.
    explicit BoxAnswerer(std::function<void(QMessageBox*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    // Stopping before m_act runs means one answerer handles one box at most, even
                    // if the answer itself runs events.
                    m_timer.stop();
                    ++m_answered;
                    m_act(box);
                    // Answering may close the box, so the loop ends here instead of touching
                    // further widgets from a list taken earlier.
                    return;
                }
            }
        });
        m_timer.start();
    }
    int answered() const { return m_answered; }

private:
    std::function<void(QMessageBox*)> m_act;
    QTimer m_timer;
    int m_answered = 0;
};

QAbstractButton* buttonFor(QMessageBox* box, QMessageBox::StandardButton b)
{
    return box->button(b);
}

} // namespace

TEST(MessageDlgOnce, SilencedReturnsTheStoredAnswerWithoutShowing)
{
    // Nothing should open here; if a box did, rejecting it would let the test fail instead of
    // hang.
    BoxAnswerer answerer([](QMessageBox* box) { box->reject(); });

    // A stored result of 0 counts as no answer yet: the call returns mrOk and also writes it into
    // info. The second case shows that a stored mrYes is returned as it is.
    TMsgBoxOnceInfo info = TMsgBoxOnceInfo::Create(true, 0);
    EXPECT_EQ(MessageDlgOnce(QStringLiteral("Q?"), TMsgDlgType::mtConfirmation, mbYes | mbNo, info), mrOk);
    EXPECT_EQ(info.DefaultResult, mrOk);

    info = TMsgBoxOnceInfo::Create(true, mrYes);
    EXPECT_EQ(MessageDlgOnce(QStringLiteral("Q?"), TMsgDlgType::mtConfirmation, mbYes | mbNo, info), mrYes);

    QCoreApplication::processEvents();
    EXPECT_EQ(answerer.answered(), 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr) << "no dialog object may remain";
}

TEST(MessageDlgOnce, TickedBoxIsStoredWhateverTheButton)
{
    const struct {
        TMsgDlgButtons buttons;
        QMessageBox::StandardButton press;
        bool tick;
        int result;
    } cases[] = {
        {mbYes | mbNo, QMessageBox::No, true, mrNo},
        {mbOK | mbCancel, QMessageBox::Cancel, true, mrCancel},
        {mbYes | mbNo, QMessageBox::Yes, false, mrYes},
        {mbAbort | mbRetry | mbIgnore, QMessageBox::Ignore, true, mrIgnore},
        {mbAbort | mbRetry | mbIgnore, QMessageBox::Abort, false, mrAbort},
        {mbOK, QMessageBox::Ok, true, mrOk},
    };
    for (const auto& c : cases) {
        BoxAnswerer answerer([&](QMessageBox* box) {
            auto* check = box->findChild<QCheckBox*>(QStringLiteral("CheckBox"));
            ASSERT_NE(check, nullptr);
            // The tick has to come before the click, because the click ends the dialog.
            check->setChecked(c.tick);
            buttonFor(box, c.press)->click();
        });
        TMsgBoxOnceInfo info = TMsgBoxOnceInfo::Create(false, mrYes);
        EXPECT_EQ(MessageDlgOnce(QStringLiteral("Q?"), TMsgDlgType::mtConfirmation, c.buttons, info), c.result);
        EXPECT_EQ(info.DoNotShowAgain, c.tick);
        // The pressed button is not stored as the new default: the first row presses No with the
        // tick set, yet DefaultResult stays mrYes.
        EXPECT_EQ(info.DefaultResult, mrYes);
        EXPECT_EQ(answerer.answered(), 1);
    }
}

TEST(MessageDlgOnce, ClosedWithoutAButtonIsCancel)
{
    BoxAnswerer answerer([](QMessageBox* box) {
        box->findChild<QCheckBox*>(QStringLiteral("CheckBox"))->setChecked(true);
        // 0 matches no button, as when the window is closed. The box has only OK, but the result
        // is still mrCancel, and the tick is kept.
        box->done(0);
    });
    TMsgBoxOnceInfo info;
    EXPECT_EQ(MessageDlgOnce(QStringLiteral("Q?"), TMsgDlgType::mtWarning, mbOK, info), mrCancel);
    EXPECT_TRUE(info.DoNotShowAgain);
}

TEST(MessageDlgOnce, DialogLayoutCaptionAndDefaultButton)
{
    // Default button by preference: OK wins over Yes, and Retry is taken when neither is there.
    // Abort and Ignore are not chosen, so the last row has no default button.
    const struct {
        TMsgDlgButtons buttons;
        QMessageBox::StandardButton expectedDefault;
    } cases[] = {
        {mbYes | mbNo | mbOK, QMessageBox::Ok},
        {mbYes | mbNo, QMessageBox::Yes},
        {mbAbort | mbRetry, QMessageBox::Retry},
        {mbAbort | mbIgnore, QMessageBox::NoButton},
    };
    for (const auto& c : cases) {
        auto box = CreateMessageDialogOnce(QStringLiteral("Text"), TMsgDlgType::mtError, c.buttons, {});
        QPushButton* def = box->defaultButton();
        EXPECT_EQ(def ? box->standardButton(def) : QMessageBox::NoButton, c.expectedDefault);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        auto* check = box->findChild<QCheckBox*>(QStringLiteral("CheckBox"));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QStringLiteral("Do not show again"));
        EXPECT_FALSE(check->isChecked());
    }

    TMsgBoxOnceInfo info;
    info.CheckBoxCaption = QStringLiteral("Nicht mehr anzeigen");
    auto box = CreateMessageDialogOnce(QStringLiteral("Text"), TMsgDlgType::mtConfirmation, mbYes | mbNo, info);
    EXPECT_EQ(box->findChild<QCheckBox*>(QStringLiteral("CheckBox"))->text(), info.CheckBoxCaption);
    EXPECT_EQ(box->text(), QStringLiteral("Text"));
}

TEST(TMsgBoxOnceInfo, BooleanConversionsTouchOnlyTheChoice)
{
    // The SongSelect question sets DefaultResult first, then assigns the stored Boolean.
    TMsgBoxOnceInfo info;
    info.DefaultResult = mrYes;
    info.CheckBoxCaption = QStringLiteral("x");
    // Assigning a bool must change the flag alone. Had it replaced the whole object, the mrYes and
    // the caption set above would be lost.
    info = true;
    EXPECT_TRUE(info.DoNotShowAgain);
    EXPECT_EQ(info.DefaultResult, mrYes);
    EXPECT_EQ(info.CheckBoxCaption, QStringLiteral("x"));
    const bool stored = info;
    EXPECT_TRUE(stored);

    const TMsgBoxOnceInfo created = TMsgBoxOnceInfo::Create(false, 7);
    EXPECT_FALSE(created.DoNotShowAgain);
    EXPECT_EQ(created.DefaultResult, 7);
    EXPECT_TRUE(created.CheckBoxCaption.isEmpty());
}
