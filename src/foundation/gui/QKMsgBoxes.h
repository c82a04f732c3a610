#pragma once
// The standard message box with an added check box "Do not show again". Once the user has
// ticked it, the caller keeps that choice (TMsgBoxOnceInfo, storable as a Boolean) and later
// calls return the stored answer without showing anything.
#include <QString>

#include <memory>

class QMessageBox;

namespace tunelog {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set: combine with |.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = unsigned;

// Dialog results; callers compare with these numbers.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

struct TMsgBoxOnceInfo {
    bool DoNotShowAgain = false; // when true the dialog is not shown
    qint32 DefaultResult = 0;    // returned when not shown; 0 counts as mrOk
    QString CheckBoxCaption;     // empty: "Do not show again"

    static TMsgBoxOnceInfo Create(bool doNotShowAgain, qint32 defaultResult)
    {
        TMsgBoxOnceInfo info;
        info.DoNotShowAgain = doNotShowAgain;
        info.DefaultResult = defaultResult;
        return info;
    }
    // Assigning a Boolean sets only DoNotShowAgain; the other fields stay.
    TMsgBoxOnceInfo& operator=(bool doNotShowAgain)
    {
        DoNotShowAgain = doNotShowAgain;
        return *this;
    }
    // Reading it as a Boolean gives DoNotShowAgain, so the choice can be stored as one.
    operator bool() const { return DoNotShowAgain; }
};

// The dialog centred on the screen.
int MessageDlgOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgBoxOnceInfo& info,
                   qint32 helpCtx = 0);

// x or y >= 0 places that edge of the dialog; both negative centre it on the screen.
// There is no help system: helpCtx and helpFileName are accepted and not used.
int MessageDlgPosHelpOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgBoxOnceInfo& info,
                          qint32 helpCtx, int x, int y, const QString& helpFileName);

// The dialog with the check box; the default button is OK when present, else Yes, else Retry.
std::unique_ptr<QMessageBox> CreateMessageDialogOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                                     const TMsgBoxOnceInfo& info);

// The dialog with the check box (object name "CheckBox") below the message; defaultButton
// is one button flag or 0 for none.
std::unique_ptr<QMessageBox> CreateMessageDialogWithCheckBox(const QString& msg, TMsgDlgType type,
                                                             TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                                                             const TMsgBoxOnceInfo& info);

// Returns the stored answer without showing anything when info.DoNotShowAgain is set
// (DefaultResult 0 becomes mrOk in info). Otherwise shows the dialog modally, stores the
// check box's state in info whatever button closed it, and returns the button's result
// (mrCancel when it was closed without a button). The dialog is freed in every case.
int ShowMessageDialogOnce(std::unique_ptr<QMessageBox> dialog, TMsgBoxOnceInfo& info, qint32 helpCtx, int x, int y,
                          const QString& helpFileName);

} // namespace tunelog
