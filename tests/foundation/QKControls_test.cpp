// The modal progress dialog and the message pumps. No test blocks: every modal loop is
// driven by the routine it runs or by timers.
#include "foundation/gui/QKControls.h"
#include "foundation/gui/VUtil.h"
#include "foundation/Exceptions.h"
#include "platform/gui/TerminationSignals.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace tunelog;

namespace {

// Runs `f` once the event loop is back (inside a modal loop or a pump).
void later(int ms, std::function<void()> f)
{
    QTimer::singleShot(ms, qApp, std::move(f));
}

TEST(ProgressDialog, GeometryFollowsWhatIsShown)
{
    {
        TLVProgressDialog d;
        d.show();
        EXPECT_EQ(d.height(), 8);
        EXPECT_EQ(d.width(), 250);
        EXPECT_FALSE(d.MessageLabel->isVisible());
        EXPECT_FALSE(d.ProgressBar->isVisible());
        EXPECT_FALSE(d.CancelBtn->isVisible());
        d.hide();
    }
    {
        TLVProgressDialog d;
        d.SetMessageText("Reading songs");
        d.SetShowProgress(true);
        d.SetShowCancelBtn(true);
        d.SetMaxProgress(10);
        d.show();
        EXPECT_EQ(d.MessageLabel->height(), 26);
        EXPECT_EQ(d.MessageLabel->y(), 8);
        EXPECT_EQ(d.ProgressBar->y(), 8 + 26 + 8);
        EXPECT_EQ(d.height(), 8 + 26 + 8 + d.ProgressBar->height() + 8 + d.CancelBtn->height() + 8);
        EXPECT_EQ(d.ProgressBar->maximum(), 10);
        EXPECT_EQ(d.CancelBtn->width(), 89);
        EXPECT_EQ(d.CancelBtn->x(), 250 / 2 - 89 / 2);
        EXPECT_EQ(d.CancelBtn->text(), d.CancelBtnCaption());
        EXPECT_EQ(d.CancelBtnCaption(), "Cancel");
        // Widening the dialog centres the button again.
        d.resize(500, d.height());
        EXPECT_EQ(d.CancelBtn->x(), 500 / 2 - 89 / 2);
        EXPECT_EQ(d.ProgressBar->width(), 500 - 16);
        d.hide();
    }
}

TEST(ProgressDialog, PropertiesAndModalResult)
{
    TLVProgressDialog d;
    d.SetMaxProgress(-5);
    EXPECT_EQ(d.MaxProgress(), 0);
    d.SetCancelBtnCaption("Stop");
    EXPECT_EQ(d.CancelBtn->text(), "Stop");
    d.SetAborted(true);
    EXPECT_EQ(d.result(), mrAbort);
    d.SetAborted(false);
    EXPECT_EQ(d.result(), mrNone);
}

TEST(ProgressDialog, RoutineThatReturnsGivesOkAndAFullBar)
{
    TLVProgressDialog d;
    d.SetShowProgress(true);
    d.SetMaxProgress(7);
    TLVProgressDialog* seen = nullptr;
    bool visibleDuringRoutine = false;
    const int r = d.ShowModal([&](TLVProgressDialog* form) {
        seen = form;
        visibleDuringRoutine = form->isVisible();
    });
    EXPECT_EQ(r, mrOk);
    EXPECT_EQ(seen, &d);
    EXPECT_TRUE(visibleDuringRoutine);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.Progress(), 7);

    // The routine without arguments, on a second run of the same dialog.
    int calls = 0;
    EXPECT_EQ(d.ShowModal([&] { ++calls; }), mrOk);
    EXPECT_EQ(calls, 1);
}

TEST(ProgressDialog, CancelSetsAbortedAndTheRoutineEndsItself)
{
    TLVProgressDialog d;
    d.SetShowCancelBtn(true);
    d.SetShowProgress(true);
    d.SetMaxProgress(1000000);
    bool stillVisibleAfterCancel = false;
    bool timedOut = false;
    const int r = d.ShowModal([&](TLVProgressDialog* form) {
        later(30, [form] { QTest::mouseClick(form->CancelBtn, Qt::LeftButton); });
        const QDeadlineTimer guard(20000);
        int i = 0;
        while (!form->Aborted()) {
            form->ProgressStepItTimed(++i);
            if (guard.hasExpired()) {
                timedOut = true;
                return;
            }
        }
        // Cancel only asks: the dialog stays until the routine returns.
        stillVisibleAfterCancel = form->isVisible();
    });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(r, mrAbort);
    EXPECT_TRUE(d.Aborted());
    EXPECT_TRUE(stillVisibleAfterCancel);
}

TEST(ProgressDialog, NothingToDoStillShowsADeterminateBar)
{
    // A range of 0..0 would make QProgressBar a moving busy bar.
    for (const qint32 max : {0, -3}) {
        TLVProgressDialog d;
        d.SetShowProgress(true);
        d.SetMaxProgress(max);
        EXPECT_EQ(d.MaxProgress(), 0);
        bool determinate = false;
        EXPECT_EQ(d.ShowModal([&](TLVProgressDialog* form) {
            determinate = form->ProgressBar->maximum() > form->ProgressBar->minimum();
            form->ProgressStepItTimed(0);
        }), mrOk);
        EXPECT_TRUE(determinate) << max;
        EXPECT_GT(d.ProgressBar->maximum(), d.ProgressBar->minimum());
        EXPECT_EQ(d.ProgressBar->value(), d.ProgressBar->maximum()) << "full once the routine ended";
    }
    TLVProgressDialog fresh;
    EXPECT_GT(fresh.ProgressBar->maximum(), fresh.ProgressBar->minimum());
}

TEST(ProgressDialog, TerminationSignalStopsTheRoutineLikeCancel)
{
    platform::InstallTerminationSignalHandlers();
    TLVProgressDialog d;
    d.SetShowCancelBtn(true);
    bool timedOut = false;
    int keptAlive = 0;
    const int r = d.ShowModal([&](TLVProgressDialog* form) {
        ::raise(SIGTERM);
        const QDeadlineTimer guard(20000);
        // A routine that only waits: KeepAlive hands the signal's close to the dialog.
        while (!form->Aborted()) {
            form->KeepAlive();
            ++keptAlive;
            if (guard.hasExpired()) {
                timedOut = true;
                return;
            }
        }
    });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(r, mrAbort);
    EXPECT_GE(keptAlive, 1);
}

TEST(ProgressDialog, ExceptionInRoutineClosesTheDialogAndIsThrownAgain)
{
    TLVProgressDialog d;
    EXPECT_THROW(d.ShowModal([] { throw EFileError("disk gone"); }), EFileError);
    EXPECT_FALSE(d.isVisible());
    // The dialog can run again afterwards.
    EXPECT_EQ(d.ShowModal([] {}), mrOk);
}

TEST(ProgressDialog, EscapeActsOnlyWhileCancelIsVisibleAndCloseIsIgnored)
{
    for (bool withCancel : {false, true}) {
        TLVProgressDialog d;
        d.SetShowCancelBtn(withCancel);
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.Aborted(), withCancel);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.close());
        EXPECT_TRUE(d.isVisible());
        d.hide();
    }
}

TEST(ProgressDialog, TimedStepsAtMostEvery100ms)
{
    TLVProgressDialog d;
    d.SetMaxProgress(100);
    qint64 now = 5000;
    d.SetClock([&] { return now; });

    struct Step {
        qint64 at;
        int value;
        int shown;
    } steps[] = {
        {5000, 1, 1},  // the first step always passes
        {5050, 2, 1},  // 50 ms later: ignored
        {5100, 3, 1},  // exactly 100 ms: still ignored
        {5101, 4, 4},  // more than 100 ms
        {5150, 5, 4},
        {6000, 6, 6},
    };
    for (const auto& s : steps) {
        now = s.at;
        d.ProgressStepItTimed(s.value);
        EXPECT_EQ(d.Progress(), s.shown) << s.at;
    }
    // Untimed steps always advance by one; the bar stops at its maximum.
    d.ProgressStepIt();
    EXPECT_EQ(d.Progress(), 7);
    d.SetProgress(1000);
    EXPECT_EQ(d.Progress(), 100);
}

TEST(MessagePumps, DelayServesInputMeanwhile)
{
    TLVProgressDialog d;
    d.SetShowCancelBtn(true);
    d.show();
    later(100, [&] { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); });
    DelayProcessMessages(2000);
    EXPECT_TRUE(d.Aborted());
    d.hide();
}

TEST(MessagePumps, PendingCallsAreServedAndWaitsEnd)
{
    int calls = 0;
    QMetaObject::invokeMethod(qApp, [&] { ++calls; }, Qt::QueuedConnection);
    ProcessPendingMessages();
    EXPECT_EQ(calls, 1);

    QMetaObject::invokeMethod(qApp, [&] { ++calls; }, Qt::QueuedConnection);
    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_EQ(calls, 2);

    QMetaObject::invokeMethod(qApp, [&] { ++calls; }, Qt::QueuedConnection);
    DelayPumpMessages(50);
    EXPECT_EQ(calls, 3);

    // Nothing arrives: the wait runs out, after its time. Events left behind by the windows
    // of earlier tests may still end a wait first; they are served and the wait is tried again.
    bool ranOut = false;
    QElapsedTimer waited;
    for (int attempt = 0; attempt < 50 && !ranOut; ++attempt) {
        waited.start();
        ranOut = WaitForInput(20);
    }
    EXPECT_TRUE(ranOut);
    EXPECT_GE(waited.elapsed(), 19);
}

TEST(StyleTest, BlackClientArea)
{
    QWidget w;
    EXPECT_FALSE(StyleClientIsBlack(&w));
    QPalette p = w.palette();
    p.setColor(QPalette::Window, Qt::black);
    w.setPalette(p);
    EXPECT_TRUE(StyleClientIsBlack(&w));
    EXPECT_FALSE(StyleClientIsBlack(nullptr));
}

} // namespace
