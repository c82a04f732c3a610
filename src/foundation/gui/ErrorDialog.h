#pragma once
// The modal error dialog: error icon, the message, one OK button.
#include <QString>

class QWidget;

namespace tunelog {

// Shows the dialog at once and returns when the user closes it. An empty title
// gives the program's name.
void ShowErrorDialog(const QString& message, const QString& title = QString(), QWidget* parent = nullptr);

// Makes ReportError / ReportException (foundation/ErrorReport.h) show this dialog.
void InstallErrorDialog();

} // namespace tunelog
