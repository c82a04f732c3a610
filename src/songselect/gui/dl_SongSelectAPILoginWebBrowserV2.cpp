/*
 * Builds the dialog in which the user enters the login code, and lays it out for the screen's
 * scale. The labels, fields and paste button are positioned by hand over an empty spacer, while
 * the layout stacks that spacer on the button strip and derives the dialog's size from both.
 * Construction, a scale change and the switch to showing an address all end in ApplyScale, which
 * recalculates the geometry from FScaleFactor and FAddressShown, so both must be up to date before
 * it runs.
 */
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"

#include "foundation/DUtil.h"
#include "platform/Rounding.h"
#include "textrender/gui/Office2007Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace tunelog {

TdlSongSelectAPILoginWebBrowserV2::TdlSongSelectAPILoginWebBrowserV2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlSongSelectAPILoginWebBrowserV2"));
    setWindowTitle(TextById("IDS_LoginWebBrowser_Caption", "CCLI Login"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    Label1 = new QLabel(TextById("IDS_LoginWebBrowser_Label1",
                                 "Lyrivox has just opened a website in your browser. Please log in to the CCLI there."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(TextById("IDS_LoginWebBrowser_Label2", "Please enter the code that was displayed after logging in:"),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edAddress = new QLineEdit(this);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    edAddress->setReadOnly(true);
    edAddress->setVisible(false);
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    btnPaste = new QPushButton(TextById("IDS_LoginWebBrowser_btnPaste", "Paste from Clipboard"), this);
    btnPaste->setObjectName(QStringLiteral("btnPaste"));
    // Otherwise this button would become the default while it has the focus, and Enter would paste
    // instead of pressing OK.
    btnPaste->setAutoDefault(false);
    connect(btnPaste, &QPushButton::clicked, this, &TdlSongSelectAPILoginWebBrowserV2::btnPasteClick);

    // The bottom strip with OK and Cancel at the right. The dialog's layout puts the strip
    // below the upper area, whatever height the strip's scale gives it, and sizes the dialog
    // to both.
    BottomPanel = new TRXVistaDialogBottomPanelEx(this);
    BottomPanel->setObjectName(QStringLiteral("RXVistaDialogBottomPanelEx1"));
    btnOK = new QPushButton(TextById("IDS_LoginWebBrowser_btnOK", "OK"), BottomPanel);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(TextById("IDS_LoginWebBrowser_btnCancel", "Cancel"), BottomPanel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout(BottomPanel);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The dialog keeps to the layout's size hint, so the user cannot resize it and it follows the
    // spacer and the strip.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FUpperArea = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addSpacerItem(FUpperArea);
    layout->addWidget(BottomPanel);

    // 96 DPI gives 1.0 and 144 DPI gives 1.5.
    FScaleFactor = float(logicalDpiY()) / 96.0f;
    BottomPanel->SetScaleBy(FScaleFactor);
    ApplyScale();
    edCode->setFocus();
}

void TdlSongSelectAPILoginWebBrowserV2::ChangeScale(qint32 M, qint32 D)
{
    if (D == 0)
        return;
    // M / D applies to the current factor, not to the design size: at 1.25, a change with M = 144
    // and D = 120 gives 1.5.
    FScaleFactor = float(M) * FScaleFactor / float(D);
    BottomPanel->ChangeScale(M, D);
    ApplyScale();
}

void TdlSongSelectAPILoginWebBrowserV2::ApplyScale()
{
    // The design sizes at 96 DPI: a 618 × 162 area above the strip, 8 pixels of margin.
    const auto s = [this](qint32 n) { return RoundHalfEven(double(n) * double(FScaleFactor)); };
    // With the address to open by hand, its field comes below the first label and the rest
    // moves down by the field's height and a gap.
    const qint32 shift = FAddressShown ? 29 : 0;
    // Positions come from the design numbers, not from the current geometry, so repeated calls add
    // up no rounding errors. With the address shown, edCode's top is 77 + 29 = 106, which at a
    // factor of 1.5 becomes 159.
    Label1->setGeometry(s(8), s(8), s(602), s(42));
    edAddress->setGeometry(s(8), s(50), s(602), s(23));
    Label2->move(s(8), s(56 + shift));
    Label2->adjustSize();
    edCode->setGeometry(s(8), s(77 + shift), s(602), s(23));
    btnPaste->setGeometry(s(8), s(106 + shift), s(209), s(25));
    btnOK->setFixedSize(s(121), s(25));
    btnCancel->setFixedSize(s(121), s(25));
    auto* buttons = BottomPanel->layout();
    buttons->setContentsMargins(s(8), s(8), s(8), s(8));
    buttons->setSpacing(s(6));
    // Changing a spacer's size does not make its layout recalculate; the invalidate() below is
    // needed for the dialog to take the new size.
    FUpperArea->changeSize(s(618), s(162 + shift), QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Placed now, not only when shown: the dialog around the strip, then the buttons in it.
    layout()->invalidate();
    layout()->activate();
    buttons->invalidate();
    buttons->activate();
}

QString TdlSongSelectAPILoginWebBrowserV2::Code() const
{
    return TrimBlanks(edCode->text());
}

void TdlSongSelectAPILoginWebBrowserV2::ShowAddressToOpen(const QString& url)
{
    Label1->setText(TextById("IDS_LoginWebBrowser_NoBrowser",
                             "No web browser could be started. Please open this address in a web browser yourself "
                             "and log in to the CCLI there:"));
    edAddress->setText(url);
    // Shows a long address from its beginning; setText leaves the cursor at the end.
    edAddress->setCursorPosition(0);
    edAddress->setVisible(true);
    // Set before ApplyScale, which reads it to make room for the address field.
    FAddressShown = true;
    ApplyScale();
}

void TdlSongSelectAPILoginWebBrowserV2::btnPasteClick()
{
    edCode->setText(QApplication::clipboard()->text());
}

} // namespace tunelog
