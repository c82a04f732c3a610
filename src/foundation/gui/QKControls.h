#pragma once
// The modal progress dialog every long operation runs in: a message line, a progress bar
// and a Cancel button, mirrored on the application's launcher entry. The work routine runs
// on the user-interface thread inside the dialog's modal loop once the dialog is on the
// screen; its progress steps keep the windows responsive so Cancel can be clicked. Closing
// the dialog from the program (the termination signals close every window) asks the
// routine to stop as Cancel does; the window manager's close button does nothing.
#include "foundation/ProgressSink.h"
#include "foundation/gui/QKMsgBoxes.h" // the modal results mrOk, mrAbort, ...

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tunelog {

class TTaskBarList;


class TLVProgressDialog : public QDialog, public IProgress {
    Q_OBJECT
public:
    using TProgressProcedure = std::function<void(TLVProgressDialog* ProgressForm)>;

    TLVProgressDialog();
    ~TLVProgressDialog() override;

    // Shows the dialog modally and runs the routine once it is on the screen. Returns mrOk
    // when the routine ended, mrAbort after Cancel. An exception of the routine closes the
    // dialog and is thrown again from here.
    int ShowModal(std::function<void()> AProgressProcedure);
    int ShowModal(TProgressProcedure AProgressProcedure);

    // Advances the bar one step and handles pending events.
    void ProgressStepIt();
    // Sets the bar to ANewProgress and handles pending events (user input included), but
    // only when more than 100 ms passed since the last timed step; the first always passes.
    void ProgressStepItTimed(qint32 ANewProgress) override;
    // Handles pending events on the same 100 ms pace, leaving the bar as it is.
    void KeepAlive() override;
    void KeepAliveNow() override;

    qint32 Progress() const;
    void SetProgress(qint32 value);
    qint32 MaxProgress() const override { return FMaxProgress; }
    void SetMaxProgress(qint32 value) override;
    const QString& MessageText() const { return FMessageText; }
    void SetMessageText(const QString& value);
    bool ShowCancelBtn() const { return FShowCancelBtn; }
    void SetShowCancelBtn(bool value);
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool value) { FShowProgress = value; }
    bool Aborted() const override { return FAborted; }
    void SetAborted(bool value);
    const QString& CancelBtnCaption() const { return FCancelBtnCaption; }
    void SetCancelBtnCaption(const QString& value);

    // The monotonic clock (milliseconds) of the timed steps; tests inject their own.
    void SetClock(std::function<qint64()> clock);

    QProgressBar* ProgressBar = nullptr;
    QLabel* MessageLabel = nullptr;
    QPushButton* CancelBtn = nullptr;

public slots:
    // Escape: acts like Cancel while the button is visible, else nothing.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int runModal();
    void runRoutine();
    void showOnTaskbar();

    TProgressProcedure FProgressProc;
    std::function<void()> FProgressProcAnon;
    QString FMessageText;
    bool FAborted = false;
    QString FCancelBtnCaption;
    bool FShowProgress = false;
    bool FShowCancelBtn = false;
    qint32 FMaxProgress = 0;
    std::unique_ptr<TTaskBarList> FTaskBarList;
    std::optional<qint64> FLastUpdate;
    std::function<qint64()> m_clock;
    bool m_routinePending = false;
    std::exception_ptr m_error;
};

} // namespace tunelog
