/*
 * Builds and runs a message box with an extra check box whose choice lives in the caller's
 * TMsgBoxOnceInfo. A call passes from the short entry point to the positioned one, which creates
 * the dialog with a chosen default button and then hands it over to be shown. Building and showing
 * are tied together by a property on each button that carries its result number. The dialog is
 * created before the stored choice is looked at, so a suppressed call still builds one and then
 * discards it.
 */
#include "foundation/gui/QKMsgBoxes.h"

#include "foundation/DUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace tunelog {

namespace {

// Name of the dynamic property that carries a button's mr… result from the building code to
// ShowMessageDialogOnce. Both sides must use the same name, or a click would read as mrCancel.
const char* const kResultProperty = "tunelogModalResult";

QString captionFor(TMsgDlgType type)
{
    // mtCustom leaves the switch and takes the application's name as its title.
    switch (type) {
    case TMsgDlgType::mtWarning:
        return TextById("IDS_MsgDlgWarning", "Warning");
    case TMsgDlgType::mtError:
        return TextById("IDS_MsgDlgError", "Error");
    case TMsgDlgType::mtInformation:
        return TextById("IDS_MsgDlgInformation", "Information");
    case TMsgDlgType::mtConfirmation:
        return TextById("IDS_MsgDlgConfirm", "Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QCoreApplication::applicationName();
}

QMessageBox::Icon iconFor(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// One row per button flag: the number callers get back, and either a Qt standard button or the
// text and role for one made here. id and english are read only when standard is NoButton.
struct ButtonDef {
    TMsgDlgBtn flag;
    int result;
    QMessageBox::StandardButton standard; // NoButton: a push button of our own
    QMessageBox::ButtonRole role;
    const char* id;
    const char* english;
};

// mbAll is the one flag without a QMessageBox counterpart, so it alone brings its own text. A flag
// with no row here would add no button.
const ButtonDef kButtons[] = {
    {mbYes, mrYes, QMessageBox::Yes, QMessageBox::YesRole, nullptr, nullptr},
    {mbNo, mrNo, QMessageBox::No, QMessageBox::NoRole, nullptr, nullptr},
    {mbOK, mrOk, QMessageBox::Ok, QMessageBox::AcceptRole, nullptr, nullptr},
    {mbCancel, mrCancel, QMessageBox::Cancel, QMessageBox::RejectRole, nullptr, nullptr},
    {mbAbort, mrAbort, QMessageBox::Abort, QMessageBox::RejectRole, nullptr, nullptr},
    {mbRetry, mrRetry, QMessageBox::Retry, QMessageBox::AcceptRole, nullptr, nullptr},
    {mbIgnore, mrIgnore, QMessageBox::Ignore, QMessageBox::AcceptRole, nullptr, nullptr},
    {mbAll, mrAll, QMessageBox::NoButton, QMessageBox::AcceptRole, "IDS_MsgDlgAll", "&All"},
    {mbNoToAll, mrNoToAll, QMessageBox::NoToAll, QMessageBox::NoRole, nullptr, nullptr},
    {mbYesToAll, mrYesToAll, QMessageBox::YesToAll, QMessageBox::YesRole, nullptr, nullptr},
    {mbHelp, mrHelp, QMessageBox::Help, QMessageBox::HelpRole, nullptr, nullptr},
    {mbClose, mrClose, QMessageBox::Close, QMessageBox::RejectRole, nullptr, nullptr},
};

} // namespace

std::unique_ptr<QMessageBox> CreateMessageDialogWithCheckBox(const QString& msg, TMsgDlgType type,
                                                             TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                                                             const TMsgBoxOnceInfo& info)
{
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(iconFor(type));
    box->setWindowTitle(captionFor(type));
    box->setText(msg);
    // Plain text keeps Qt from reading markup in a message, so a text such as "<b>" appears
    // literally.
    box->setTextFormat(Qt::PlainText);
    for (const ButtonDef& def : kButtons) {
        // Skipping absent flags first also means that a defaultButton outside the set is ignored
        // and Qt makes its own choice.
        if (!(buttons & def.flag))
            continue;
        QAbstractButton* button = def.standard != QMessageBox::NoButton
            ? static_cast<QAbstractButton*>(box->addButton(def.standard))
            : box->addButton(TextById(def.id, def.english), def.role);
        // The result is stored as our number, since Qt's button values differ from it: Yes must
        // come back as mrYes, 6.
        button->setProperty(kResultProperty, def.result);
        if (def.flag == defaultButton)
            if (auto* push = qobject_cast<QPushButton*>(button))
                box->setDefaultButton(push);
    }
    auto* check = new QCheckBox(box.get());
    // ShowMessageDialogOnce finds the check box again by this object name, so the two must stay
    // equal.
    check->setObjectName(QStringLiteral("CheckBox"));
    check->setText(info.CheckBoxCaption.isEmpty() ? TextById("IDS_DoNotShowAgain", "Do not show again")
                                                  : info.CheckBoxCaption);
    box->setCheckBox(check);
    return box;
}

std::unique_ptr<QMessageBox> CreateMessageDialogOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                                     const TMsgBoxOnceInfo& info)
{
    // With mbYes | mbNo the default becomes mbYes. With mbCancel alone it stays mbRetry, which
    // matches no button in the set, so no default is set explicitly.
    TMsgDlgBtn def = mbRetry;
    if (buttons & mbOK)
        def = mbOK;
    else if (buttons & mbYes)
        def = mbYes;
    return CreateMessageDialogWithCheckBox(msg, type, buttons, def, info);
}

int ShowMessageDialogOnce(std::unique_ptr<QMessageBox> dialog, TMsgBoxOnceInfo& info, qint32 helpCtx, int x, int y,
                          const QString& helpFileName)
{
    if (info.DoNotShowAgain) {
        dialog.reset();
        // The 0 is replaced in the caller's record too, so later calls see mrOk there.
        if (info.DefaultResult == 0)
            info.DefaultResult = mrOk;
        return info.DefaultResult;
    }
    if (x >= 0 || y >= 0) {
        // The size is settled before the move. With x = 100 and y = -1 only the horizontal
        // position changes, and y keeps what pos() reported.
        dialog->adjustSize();
        QPoint pos = dialog->pos();
        if (x >= 0)
            pos.setX(x);
        if (y >= 0)
            pos.setY(y);
        dialog->move(pos);
    }
    // Both negative: a dialog without parent is centred on the screen when shown.
    auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox"));
    // The return value of exec() is not used, because Qt gives an opaque value for buttons that
    // are not standard ones; clickedButton() works for both kinds.
    dialog->exec();
    if (check)
        info.DoNotShowAgain = check->isChecked();
    QAbstractButton* clicked = dialog->clickedButton();
    // A missing button or one without the property leaves the variant invalid, which becomes
    // mrCancel on the next line.
    const QVariant result = clicked ? clicked->property(kResultProperty) : QVariant();
    return result.isValid() ? result.toInt() : mrCancel;
}

int MessageDlgPosHelpOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgBoxOnceInfo& info,
                          qint32 helpCtx, int x, int y, const QString& helpFileName)
{
    return ShowMessageDialogOnce(CreateMessageDialogOnce(msg, type, buttons, info), info, helpCtx, x, y,
                                 helpFileName);
}

int MessageDlgOnce(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgBoxOnceInfo& info,
                   qint32 helpCtx)
{
    // Negative coordinates on both axes skip the positioning step.
    return MessageDlgPosHelpOnce(msg, type, buttons, info, helpCtx, -1, -1, QString());
}

} // namespace tunelog
