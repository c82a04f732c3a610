#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"

#include "foundation/DUtil.h"
#include "textrender/gui/Office2007Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tunelog {

TdlSongSelectAPILoginWebBrowserV2::TdlSongSelectAPILoginWebBrowserV2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlSongSelectAPILoginWebBrowserV2"));
    setWindowTitle(TextById("IDS_LoginWebBrowser_Caption", "CCLI Login"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(618, 203);

    Label1 = new QLabel(TextById("IDS_LoginWebBrowser_Label1",
                                 "Lyrivox has just opened a website in your browser. Please log in to the CCLI there."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setGeometry(8, 8, 602, 42);
    Label2 = new QLabel(TextById("IDS_LoginWebBrowser_Label2", "Please enter the code that was displayed after logging in:"),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 56);
    Label2->adjustSize();
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setGeometry(8, 77, 602, 23);
    btnPaste = new QPushButton(TextById("IDS_LoginWebBrowser_btnPaste", "Paste from Clipboard"), this);
    btnPaste->setObjectName(QStringLiteral("btnPaste"));
    btnPaste->setGeometry(8, 106, 209, 25);
    btnPaste->setAutoDefault(false);
    connect(btnPaste, &QPushButton::clicked, this, &TdlSongSelectAPILoginWebBrowserV2::btnPasteClick);

    // The bottom strip with OK and Cancel.
    BottomPanel = new TRXVistaDialogBottomPanelEx(this);
    BottomPanel->setObjectName(QStringLiteral("RXVistaDialogBottomPanelEx1"));
    BottomPanel->setGeometry(0, 162, 618, BottomPanel->height());
    btnOK = new QPushButton(TextById("IDS_LoginWebBrowser_btnOK", "OK"), BottomPanel);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(362, 8, 121, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(TextById("IDS_LoginWebBrowser_btnCancel", "Cancel"), BottomPanel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(489, 8, 121, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edCode->setFocus();
}

QString TdlSongSelectAPILoginWebBrowserV2::Code() const
{
    return TrimBlanks(edCode->text());
}

void TdlSongSelectAPILoginWebBrowserV2::btnPasteClick()
{
    edCode->setText(QApplication::clipboard()->text());
}

} // namespace tunelog
