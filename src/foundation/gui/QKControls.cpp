/*
 * Runs a work routine on the user-interface thread inside a modal dialog and shows its progress on
 * a bar and the taskbar entry. ShowModal stores the routine and enters the modal loop; showEvent
 * lays out the dialog and queues runRoutine, which calls the routine and then closes the dialog.
 * Meanwhile the step and keep-alive methods process events so that clicks get through. Cancel just
 * records the abort and the modal result, so the routine has to look at Aborted and return by
 * itself. An exception is held until the modal loop has ended and is then thrown from ShowModal.
 */
#include "foundation/gui/QKControls.h"

#include "foundation/gui/QKVistaShell.h"
#include "foundation/gui/VUtil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace tunelog {

namespace {

constexpr int kFontHeight = 12;   // pixels
constexpr int kCancelWidth = 89;
constexpr qint64 kStepInterval = 100; // ms between timed steps

// The timer starts at the first call, so the values mean something only as differences.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// The screen of the main window, else the primary screen.
QScreen* targetScreen(const QWidget* self)
{
    // Dialogs and tool windows have another window type and are passed over, so a message box on a
    // second screen does not attract the dialog.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != self && w->isVisible() && w->windowType() == Qt::Window && w->screen())
            return w->screen();
    return QGuiApplication::primaryScreen();
}

// QProgressBar ignores values outside its range; the dialog's bar stops at its ends.
void SetBarValue(QProgressBar* bar, int value)
{
    // With a range of 0..10, 12 is shown as 10 and -3 as 0.
    bar->setValue(qBound(bar->minimum(), value, qMax(bar->minimum(), bar->maximum())));
}

// A range of 0..0 turns QProgressBar into a moving busy bar; a maximum of 0 (nothing or
// one item to do) is shown as 0..1 instead.
void SetBarMaximum(QProgressBar* bar, qint32 maxProgress)
{
    bar->setMaximum(qMax(1, maxProgress));
}

} // namespace

TLVProgressDialog::TLVProgressDialog()
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FTaskBarList(std::make_unique<TTaskBarList>())
    , m_clock(&monotonicMs)
{
    resize(250, 100);
    QFont f = font();
    f.setPixelSize(kFontHeight);
    setFont(f);

    // The platform's own (translated) text of a Cancel button.
    FCancelBtnCaption = QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();

    CancelBtn = new QPushButton(FCancelBtnCaption, this);
    CancelBtn->hide();
    // Keeps the Enter key from pressing Cancel by way of the dialog's default button.
    CancelBtn->setAutoDefault(false);
    CancelBtn->resize(kCancelWidth, CancelBtn->sizeHint().height());
    // The vertical positions given here are provisional; showEvent stacks the visible parts.
    CancelBtn->move(width() / 2 - kCancelWidth / 2, 0);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetAborted(true); });

    MessageLabel = new QLabel(this);
    MessageLabel->hide();
    MessageLabel->setGeometry(8, 8, width() - 16, 2 * kFontHeight + 2);

    ProgressBar = new QProgressBar(this);
    ProgressBar->hide();
    ProgressBar->setMinimum(0);
    SetBarMaximum(ProgressBar, 0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(8, 0, width() - 16, ProgressBar->sizeHint().height());
}

TLVProgressDialog::~TLVProgressDialog() = default;

void TLVProgressDialog::SetClock(std::function<qint64()> clock)
{
    // Calling an empty std::function would throw, so an empty clock brings back the built-in one.
    m_clock = clock ? std::move(clock) : std::function<qint64()>(&monotonicMs);
}

int TLVProgressDialog::ShowModal(std::function<void()> AProgressProcedure)
{
    // Each overload clears the other's routine, so runRoutine finds one at most.
    FProgressProc = nullptr;
    FProgressProcAnon = std::move(AProgressProcedure);
    return runModal();
}

int TLVProgressDialog::ShowModal(TProgressProcedure AProgressProcedure)
{
    FProgressProcAnon = nullptr;
    FProgressProc = std::move(AProgressProcedure);
    return runModal();
}

int TLVProgressDialog::runModal()
{
    m_error = nullptr;
    // showEvent takes this flag back when it queues the routine, so showing the dialog again
    // during the same run does not start the routine twice.
    m_routinePending = true;
    const int result = exec();
    m_routinePending = false;
    // Releases whatever the routines captured as soon as the run is over.
    FProgressProc = nullptr;
    FProgressProcAnon = nullptr;
    if (m_error) {
        // The member is cleared before the throw, so the stored exception does not outlive this
        // run.
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
    return result;
}

void TLVProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // y is the top of the next visible part and finally the dialog's height. A message label 26
    // pixels high moves it from 8 to 42: the label plus 8 pixels above and below.
    int y = 8;
    if (!FMessageText.isEmpty()) {
        MessageLabel->setText(FMessageText);
        MessageLabel->move(8, 8);
        MessageLabel->show();
        y = MessageLabel->height() + 16;
    }
    if (FShowProgress) {
        ProgressBar->setValue(0);
        SetBarMaximum(ProgressBar, FMaxProgress);
        ProgressBar->move(8, y);
        ProgressBar->show();
        FTaskBarList->SetProgress(0, 1);
        y += ProgressBar->height() + 8;
    }
    if (FShowCancelBtn) {
        CancelBtn->move(CancelBtn->x(), y);
        CancelBtn->show();
        y += CancelBtn->height() + 8;
    }
    resize(width(), y);
    if (QScreen* screen = targetScreen(this)) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (m_routinePending) {
        m_routinePending = false;
        // Queued, so the routine starts from the event loop after this handler has returned; a
        // direct call would hold up the showing of the dialog until the work was done.
        QMetaObject::invokeMethod(this, &TLVProgressDialog::runRoutine, Qt::QueuedConnection);
    }
}

void TLVProgressDialog::runRoutine()
{
    try {
        // Lets the dialog be painted before the routine occupies the thread.
        QCoreApplication::processEvents();
        if (FProgressProc)
            FProgressProc(this);
        if (FProgressProcAnon)
            FProgressProcAnon();
        SetProgress(ProgressBar->maximum());
        ProcessPendingMessages();
    } catch (...) {
        // Exceptions never cross the event loop: ShowModal throws it again.
        m_error = std::current_exception();
    }
    // An abort recorded during the run is kept, even if the routine ran to its end. After an
    // exception the value does not matter, since runModal throws instead of returning it.
    if (result() == mrNone)
        setResult(mrOk);
    done(result());
}

void TLVProgressDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    CancelBtn->move(width() / 2 - CancelBtn->width() / 2, CancelBtn->y());
    MessageLabel->resize(width() - 16, MessageLabel->height());
    ProgressBar->resize(width() - 16, ProgressBar->height());
}

void TLVProgressDialog::closeEvent(QCloseEvent* event)
{
    // The window manager's close button does nothing; the dialog closes when the routine
    // ends. A close by the program itself (the program is being ended) stops the routine.
    if (!event->spontaneous())
        SetAborted(true);
    // Refusing the close keeps the modal loop running until runRoutine ends it, so the dialog does
    // not vanish under a working routine.
    event->ignore();
}

// The base method is deliberately not called, as it would close the dialog while the routine still
// runs.
void TLVProgressDialog::reject()
{
    if (CancelBtn->isVisible())
        CancelBtn->click();
}

void TLVProgressDialog::ProgressStepIt()
{
    SetBarValue(ProgressBar, ProgressBar->value() + 1);
    // A bar without a value yet reports -1, which would become a huge number when converted to
    // unsigned.
    FTaskBarList->SetProgress(quint64(qMax(0, ProgressBar->value())), quint64(qMax(0, ProgressBar->maximum())));
    QCoreApplication::processEvents();
}

void TLVProgressDialog::ProgressStepItTimed(qint32 ANewProgress)
{
    const qint64 now = m_clock();
    // After an update at 1000 ms, a call at 1100 is skipped and one at 1101 passes. Skipping loses
    // nothing lasting, because the next call brings an absolute position.
    if (FLastUpdate && now - *FLastUpdate <= kStepInterval)
        return;
    SetProgress(ANewProgress);
    QCoreApplication::processEvents();
    // The clock is read again so that time spent handling events does not count towards the next
    // interval.
    FLastUpdate = m_clock();
}

// Shares FLastUpdate with ProgressStepItTimed, so a call that passes here also delays the next
// timed bar update.
void TLVProgressDialog::KeepAlive()
{
    const qint64 now = m_clock();
    if (FLastUpdate && now - *FLastUpdate <= kStepInterval)
        return;
    QCoreApplication::processEvents();
    FLastUpdate = m_clock();
}

void TLVProgressDialog::KeepAliveNow()
{
    // Does not check the interval, but restarts it for the two paced methods.
    QCoreApplication::processEvents();
    FLastUpdate = m_clock();
}

qint32 TLVProgressDialog::Progress() const
{
    return ProgressBar->value();
}

void TLVProgressDialog::SetProgress(qint32 value)
{
    SetBarValue(ProgressBar, value);
    FTaskBarList->SetProgress(quint64(qMax(0, ProgressBar->value())), quint64(qMax(0, ProgressBar->maximum())));
}

void TLVProgressDialog::SetMaxProgress(qint32 value)
{
    // MaxProgress returns the 0 stored here, although the bar itself then runs to 1.
    FMaxProgress = qMax(0, value);
    SetBarMaximum(ProgressBar, FMaxProgress);
}

void TLVProgressDialog::SetMessageText(const QString& value)
{
    FMessageText = value;
    MessageLabel->setText(value);
    // Paints at once, without waiting for the routine to process events. The label is made visible
    // in showEvent, and only if there is a text by then.
    repaint();
}

void TLVProgressDialog::SetShowCancelBtn(bool value)
{
    FShowCancelBtn = value;
    CancelBtn->setVisible(value);
}

void TLVProgressDialog::SetAborted(bool value)
{
    FAborted = value;
    // Passing false withdraws an abort: the result returns to mrNone, which runRoutine turns into
    // mrOk.
    setResult(value ? mrAbort : mrNone);
}

void TLVProgressDialog::SetCancelBtnCaption(const QString& value)
{
    FCancelBtnCaption = value;
    CancelBtn->setText(value);
}

} // namespace tunelog
