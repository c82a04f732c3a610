#include "foundation/gui/ErrorDialog.h"

#include "foundation/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace tunelog {

void ShowErrorDialog(const QString& message, const QString& title, QWidget* parent)
{
    const QString caption = title.isEmpty() ? QApplication::applicationName() : title;
    QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::Ok, parent);
    // Messages carry file names and server texts: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void InstallErrorDialog()
{
    SetErrorPresenter([](const QString& title, const QString& message) { ShowErrorDialog(message, title); });
}

} // namespace tunelog
