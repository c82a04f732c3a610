/*
 * Builds the windows in which the user changes a printout's design and style sheets, and adds two
 * commands to Qt's print preview. The design and style sheet dialogs work on their own copies,
 * which the caller fetches after the dialog was accepted; cancelling simply leaves those copies
 * unread. In the style sheet dialog the list widget and the sheet list run in parallel, row for
 * row, and changes to them must keep that match. The preview knows nothing of the dialogs: it
 * calls the functions it was given and repaints when they return true.
 */
#include "app/report/GridReportDialogs.h"

#include "app/report/GridReportRender.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace tunelog {

namespace {

// The buttons end the dialog through accept and reject, which gives exec() the result that callers
// test before they read the dialog's values. The dialog owns the box.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Marker values such as
// clNone are no colours and must be sorted out before the call.
QColor toQColor(qint32 bbggrr)
{
    return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

// The inverse of toQColor; the alpha part is dropped.
qint32 fromQColor(const QColor& c)
{
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}

} // namespace

// --- design ---------------------------------------------------------------------------------

TReportDesignDialog::TReportDesignDialog(const TGridReportLink& link, QWidget* parent)
    : QDialog(parent), m_link(link)
{
    // The widgets are filled from `link`, while m_link keeps the whole design, including what no
    // widget holds, for design() to start from.
    setObjectName(QStringLiteral("ReportDesignDialog"));
    setWindowTitle(qtTrId("IDS_PrintDesignCaption"));
    auto* layout = new QVBoxLayout(this);

    auto* titleBox = new QGroupBox(qtTrId("IDS_PrintReportTitle"), this);
    auto* titleForm = new QFormLayout(titleBox);
    m_title = new QLineEdit(link.FReportTitle, titleBox);
    m_title->setMaxLength(int(MaxReportTextLength));
    m_titleMode = new QComboBox(titleBox);
    m_titleMode->addItems({qtTrId("IDS_PrintTitleModeNone"), qtTrId("IDS_PrintTitleModeEveryPage"),
                           qtTrId("IDS_PrintTitleModeFirstPage")});
    // The combo index is the stored value itself: 0 none, 1 every page, 2 first page. Reordering
    // the entries would change the meaning of designs already saved.
    m_titleMode->setCurrentIndex(link.FTitleMode);
    auto* fontButton = new QPushButton(qtTrId("IDS_PrintTitleFont"), titleBox);
    connect(fontButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // The font has no widget to wait in, so it goes straight into the dialog's own copy. The
        // ok flag is needed because a cancelled font dialog also returns a font.
        const QFont font = QFontDialog::getFont(&ok, m_link.FTitleFont.toQFont(), this);
        if (ok)
            m_link.FTitleFont.assignQFont(font);
    });
    titleForm->addRow(qtTrId("IDS_PrintTitleText"), m_title);
    titleForm->addRow(qtTrId("IDS_PrintTitleMode"), m_titleMode);
    titleForm->addRow(QString(), fontButton);
    layout->addWidget(titleBox);

    auto* pageBox = new QGroupBox(qtTrId("IDS_PrintPage"), this);
    auto* pageGrid = new QGridLayout(pageBox);
    m_orientation = new QComboBox(pageBox);
    m_orientation->addItems({qtTrId("IDS_PrintPortrait"), qtTrId("IDS_PrintLandscape")});
    // As with the title mode, the index is the stored value: 0 portrait, 1 landscape.
    m_orientation->setCurrentIndex(link.FOrientation);
    pageGrid->addWidget(new QLabel(qtTrId("IDS_PrintOrientation"), pageBox), 0, 0);
    pageGrid->addWidget(m_orientation, 0, 1);
    const char* marginIds[6] = {"IDS_PrintMarginLeft", "IDS_PrintMarginTop", "IDS_PrintMarginRight",
                                "IDS_PrintMarginBottom", "IDS_PrintMarginHeader", "IDS_PrintMarginFooter"};
    // The order here must match the captions above and the pointer array in design(), since all
    // three are joined by index alone.
    const qint32 margins[6] = {link.FMarginLeft, link.FMarginTop, link.FMarginRight,
                               link.FMarginBottom, link.FMarginHeader, link.FMarginFooter};
    for (int i = 0; i < 6; ++i) {
        m_margins[i] = new QDoubleSpinBox(pageBox);
        m_margins[i]->setRange(0, 200);
        m_margins[i]->setDecimals(2);
        m_margins[i]->setSuffix(QStringLiteral(" mm"));
        // The design holds thousandths of a millimetre: 12700 is shown as 12.70 mm. Two decimals
        // make the finest step 10 units.
        m_margins[i]->setValue(margins[i] / 1000.0);
        // Two margins share a grid row, each with a label and a box: i = 3 lands in row 2, label
        // in column 2 and box in column 3. That fills rows 1 to 3, so the check box below takes
        // row 4.
        pageGrid->addWidget(new QLabel(qtTrId(marginIds[i]), pageBox), 1 + i / 2, (i % 2) * 2);
        pageGrid->addWidget(m_margins[i], 1 + i / 2, (i % 2) * 2 + 1);
    }
    m_autoWidth = new QCheckBox(qtTrId("IDS_PrintAutoWidth"), pageBox);
    m_autoWidth->setChecked(link.FAutoWidth);
    pageGrid->addWidget(m_autoWidth, 4, 0, 1, 4);
    layout->addWidget(pageBox);

    // Fills the three-element array behind `edits` in the order left, center, right, which
    // design() relies on when it reads the texts back.
    const auto titlesBox = [this](const char* captionId, const TReportPageTitles& titles, QLineEdit** edits) {
        auto* box = new QGroupBox(qtTrId(captionId), this);
        auto* form = new QFormLayout(box);
        const QString values[3] = {titles.FLeft, titles.FCenter, titles.FRight};
        const char* ids[3] = {"IDS_PrintLeft", "IDS_PrintCenter", "IDS_PrintRight"};
        for (int i = 0; i < 3; ++i) {
            edits[i] = new QLineEdit(values[i], box);
            edits[i]->setMaxLength(int(MaxReportTextLength));
            form->addRow(qtTrId(ids[i]), edits[i]);
        }
        return box;
    };
    layout->addWidget(titlesBox("IDS_PrintPageHeader", link.FPageHeader, m_header));
    layout->addWidget(titlesBox("IDS_PrintPageFooter", link.FPageFooter, m_footer));
    layout->addWidget(new QLabel(qtTrId("IDS_PrintFieldsHint"), this));
    layout->addWidget(okCancel(this));
}

// Starts from m_link so that the chosen title font and fields without a widget survive, then
// overwrites the rest from the widgets. Nothing is validated here; EditDesign does that before it
// takes the design over.
TGridReportLink TReportDesignDialog::design() const
{
    TGridReportLink link = m_link;
    link.FReportTitle = m_title->text();
    link.FTitleMode = m_titleMode->currentIndex();
    link.FOrientation = m_orientation->currentIndex();
    qint32* margins[6] = {&link.FMarginLeft, &link.FMarginTop, &link.FMarginRight,
                          &link.FMarginBottom, &link.FMarginHeader, &link.FMarginFooter};
    // Rounding matters because a decimal such as 12.7 has no exact binary form, and plain
    // truncation could lose one unit.
    for (int i = 0; i < 6; ++i)
        *margins[i] = qint32(std::nearbyint(m_margins[i]->value() * 1000.0));
    link.FPageHeader.FLeft = m_header[0]->text();
    link.FPageHeader.FCenter = m_header[1]->text();
    link.FPageHeader.FRight = m_header[2]->text();
    link.FPageFooter.FLeft = m_footer[0]->text();
    link.FPageFooter.FCenter = m_footer[1]->text();
    link.FPageFooter.FRight = m_footer[2]->text();
    link.FAutoWidth = m_autoWidth->isChecked();
    return link;
}

// --- style sheets ---------------------------------------------------------------------------

TStyleSheetsDialog::TStyleSheetsDialog(const QList<TGridReportStyleSheet>& sheets, int selectedIndex, QWidget* parent)
    : QDialog(parent), m_sheets(sheets)
{
    setObjectName(QStringLiteral("StyleSheetsDialog"));
    setWindowTitle(qtTrId("IDS_PrintStyleSheetsCaption"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_list = new QListWidget(this);
    for (const TGridReportStyleSheet& sheet : m_sheets)
        m_list->addItem(sheet.caption);
    // An index of -1 leaves no row current, and selected() then reports -1 too.
    m_list->setCurrentRow(selectedIndex);
    top->addWidget(m_list, 1);

    auto* side = new QVBoxLayout;
    auto* add = new QPushButton(qtTrId("IDS_PrintStyleAdd"), this);
    auto* rename = new QPushButton(qtTrId("IDS_PrintStyleRename"), this);
    auto* remove = new QPushButton(qtTrId("IDS_PrintStyleDelete"), this);
    side->addWidget(add);
    side->addWidget(rename);
    side->addWidget(remove);
    side->addStretch();
    top->addLayout(side);
    layout->addLayout(top);
    // Only buttons that act on a selected sheet are collected here. "Add" stays out, as it also
    // works with an empty list.
    m_sheetButtons << rename << remove;

    connect(add, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // The proposed name counts on from the list: with two sheets it carries the number 3.
        const QString caption = QInputDialog::getText(this, qtTrId("IDS_PrintStyleSheetsCaption"), qtTrId("IDS_PrintStyleName"),
                                                      QLineEdit::Normal,
                                                      qtTrId("IDS_PrintUnnamedStyleSheet").arg(m_sheets.size() + 1), &ok);
        if (ok)
            addSheet(caption);
    });
    connect(rename, &QPushButton::clicked, this, [this] {
        // Without this check, the caption lookup below would index the list with -1.
        if (selected() < 0)
            return;
        bool ok = false;
        const QString caption = QInputDialog::getText(this, qtTrId("IDS_PrintStyleSheetsCaption"), qtTrId("IDS_PrintStyleName"),
                                                      QLineEdit::Normal, m_sheets[selected()].caption, &ok);
        if (ok)
            renameSelected(caption);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (selected() < 0)
            return;
        if (QMessageBox::question(this, qtTrId("IDS_PrintStyleSheetsCaption"),
                                  qtTrId("IDS_PrintStyleDeleteQuestion").arg(m_sheets[selected()].caption))
            == QMessageBox::Yes)
            deleteSelected();
    });

    // The parts of the selected sheet: font, text colour and background of each.
    auto* parts = new QGroupBox(qtTrId("IDS_PrintStyleParts"), this);
    auto* grid = new QGridLayout(parts);
    const char* partIds[ReportStyleKindCount] = {"IDS_PrintStyleTitle", "IDS_PrintStyleHeader", "IDS_PrintStyleContent",
                                                 "IDS_PrintStyleContentEven", "IDS_PrintStyleGroup"};
    const char* whatIds[3] = {"IDS_PrintStyleFont", "IDS_PrintStyleTextColor", "IDS_PrintStyleBackground"};
    for (int k = 0; k < ReportStyleKindCount; ++k) {
        grid->addWidget(new QLabel(qtTrId(partIds[k]), parts), k, 0);
        for (int what = 0; what < 3; ++what) {
            auto* button = new QPushButton(qtTrId(whatIds[what]), parts);
            // k and what are captured by value, because the loop variables are gone when the
            // button is clicked.
            connect(button, &QPushButton::clicked, this, [this, k, what] { editStyle(TReportStyleKind(k), what); });
            grid->addWidget(button, k, 1 + what);
            m_sheetButtons << button;
        }
    }
    layout->addWidget(parts);
    layout->addWidget(okCancel(this));
    connect(m_list, &QListWidget::currentRowChanged, this, &TStyleSheetsDialog::updateButtons);
    // The signal was connected only after the first row had been set, so the initial button state
    // has to be computed by hand.
    updateButtons();
}

// The row is checked against m_sheets as well as the widget, because the two differ in length for
// a moment while a sheet is added or deleted.
int TStyleSheetsDialog::selected() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_sheets.size() ? row : -1;
}

void TStyleSheetsDialog::updateButtons()
{
    for (QWidget* w : m_sheetButtons)
        w->setEnabled(selected() >= 0);
}

void TStyleSheetsDialog::addSheet(const QString& caption)
{
    // A new sheet starts as a copy of the selected one (or of the built-in sheet).
    TGridReportStyleSheet sheet = selected() >= 0 ? m_sheets[selected()] : BuiltInStyleSheet();
    sheet.caption = caption.left(MaxStyleSheetCaptionLength);
    // The sheet must be in m_sheets before its row becomes current: that change runs
    // updateButtons(), and selected() would otherwise reject the new row.
    m_sheets << sheet;
    m_list->addItem(sheet.caption);
    m_list->setCurrentRow(int(m_sheets.size()) - 1);
}

void TStyleSheetsDialog::renameSelected(const QString& caption)
{
    const int row = selected();
    if (row < 0)
        return;
    // The list shows the shortened caption, not the typed one, so it matches what the sheet holds.
    m_sheets[row].caption = caption.left(MaxStyleSheetCaptionLength);
    m_list->item(row)->setText(m_sheets[row].caption);
}

void TStyleSheetsDialog::deleteSelected()
{
    const int row = selected();
    if (row < 0)
        return;
    m_sheets.removeAt(row);
    // takeItem() hands the item over to the caller, hence the delete.
    delete m_list->takeItem(row);
    // The selection stays at the same position or moves to the new last row: deleting row 2 of
    // three gives min(2, 1) = 1. Deleting the only sheet gives -1, which selects nothing and
    // disables the buttons.
    m_list->setCurrentRow(qMin(row, int(m_sheets.size()) - 1));
    updateButtons();
}

// `what` follows the button columns built in the constructor: 0 font, 1 text colour, 2 background.
// The change goes directly into the dialog's copy of the sheet.
void TStyleSheetsDialog::editStyle(TReportStyleKind kind, int what)
{
    const int row = selected();
    if (row < 0)
        return;
    TReportStyle& style = m_sheets[row].style(kind);
    if (what == 0) {
        // A style without a font name opens the font dialog with Tahoma; that name reaches the
        // style only if the user confirms.
        TReportFont font(style.fontName.isEmpty() ? QStringLiteral("Tahoma") : style.fontName, style.fontHeight, style.fontStyle);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font.toQFont(), this);
        if (!ok)
            return;
        font.assignQFont(chosen);
        style.fontName = font.FName;
        style.fontHeight = font.FHeight;
        style.fontStyle = font.FStyle;
        return;
    }
    qint32& target = what == 1 ? style.textColor : style.color;
    // clNone and clDefault stand for no particular colour, so the colour dialog starts at white
    // instead. Cancelling returns an invalid colour, and the marker then stays in place.
    const QColor initial = target == clNone || target == clDefault ? QColor(Qt::white) : toQColor(target);
    const QColor chosen = QColorDialog::getColor(initial, this);
    if (chosen.isValid())
        target = fromQColor(chosen);
}

// --- preview --------------------------------------------------------------------------------

TGridPrintPreview::TGridPrintPreview(QPrinter* printer, QWidget* parent, std::function<bool()> onDesign,
                                     std::function<bool()> onStyleSheets)
    : QPrintPreviewDialog(printer, parent)
{
    setObjectName(QStringLiteral("GridPrintPreview"));
    // The title names the printer's document; whatever that holds, the title stays one
    // a window system accepts.
    setWindowTitle(WindowTitleText(windowTitle()));
    m_design = new QAction(qtTrId("IDS_PrintDesign"), this);
    m_design->setObjectName(QStringLiteral("actDesign"));
    m_styleSheets = new QAction(qtTrId("IDS_PrintStyleSheets"), this);
    m_styleSheets->setObjectName(QStringLiteral("actStyleSheets"));
    // The tool bar is looked up among the dialog's children. Should there be none, the actions
    // still exist and can be reached through the accessors.
    if (auto* bar = findChild<QToolBar*>()) {
        bar->addSeparator();
        bar->addAction(m_design);
        bar->addAction(m_styleSheets);
    }
    // The callback is copied into the lambda, so it lives as long as the connection; whatever it
    // refers to must outlive the preview. Repainting comes after it returns, since updatePreview()
    // leads to paintRequested and so to a new report made from the changed design.
    connect(m_design, &QAction::triggered, this, [this, onDesign] {
        if (onDesign && onDesign())
            previewWidget()->updatePreview();
    });
    connect(m_styleSheets, &QAction::triggered, this, [this, onStyleSheets] {
        if (onStyleSheets && onStyleSheets())
            previewWidget()->updatePreview();
    });
}

// QPrintPreviewDialog has no public accessor for its inner widget, so it is searched for by type.
QPrintPreviewWidget* TGridPrintPreview::previewWidget() const
{
    return findChild<QPrintPreviewWidget*>();
}

} // namespace tunelog
