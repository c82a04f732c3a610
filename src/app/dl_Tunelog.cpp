#include "app/dl_Tunelog.h"

#include "app/TunelogIcons.h"
#include "app/TunelogTexts.h"
#include "app/commands/FolderTree.h"
#include "app/commands/SongDragDrop.h"
#include "app/commands/SongSelectLookup.h"
#include "app/grid/GridFilter.h"
#include "app/grid/GridGrouping.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/preview/SongPreview.h"
#include "app/report/GridExcelExport.h"
#include "app/report/GridPrintCommand.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/QKControls.h"
#include "platform/gui/TerminationSignals.h"
#include "songs/SongFileOnDisk.h"
#include "songs/SongTableModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tunelog {

namespace {

constexpr int WM_POSTSHOW = 1025; // WM_USER + 1
constexpr QLatin1String kVersion("6.00");


// The window is closing and a song file refuses the pending edit (`why` says how): true
// when the user drops the edit to let the window close, false (Cancel, Escape) when the
// window stays open with it.
bool askDropEditToClose(QWidget* parent, const QString& why)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    why + QStringLiteral("\n\n") + qtTrId("IDS_EditCannotBeSavedOnClose"), QMessageBox::Cancel, parent);
    QPushButton* drop = box.addButton(qtTrId("IDS_DropChangeAndClose"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == drop;
}

bool containsCaption(const QStringList& list, const QString& caption)
{
    for (const QString& s : list)
        if (s.compare(caption, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QAction* makeAction(QObject* owner, const char* name, const char* captionId, const char* hintId = nullptr)
{
    auto* a = new QAction(qtTrId(captionId), owner);
    a->setObjectName(QLatin1String(name));
    const QString hint = qtTrId(hintId ? hintId : captionId);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    // Long captions take two lines under their toolbar image, broken at the middle blank.
    const QString caption = a->text();
    if (caption.size() > 18) {
        qsizetype best = -1;
        for (qsizetype i = caption.indexOf(QLatin1Char(' ')); i >= 0; i = caption.indexOf(QLatin1Char(' '), i + 1))
            if (best < 0 || qAbs(i - caption.size() / 2) < qAbs(best - caption.size() / 2))
                best = i;
        if (best > 0)
            a->setIconText(caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1));
    }
    return a;
}

class PostShowEvent : public QEvent {
public:
    PostShowEvent() : QEvent(QEvent::Type(QEvent::User + WM_POSTSHOW)) {}
};

} // namespace

TTunelogForm::TTunelogForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TunelogForm"));
    // 1. Language: exactly "Deutsch" gives the German texts, anything else English.
    installLanguage(IniData().Language);
    // German also installs Qt's own German texts, which the print, page setup and preview
    // dialogs use.

    createActions();
    createToolbar();
    createGrid();   // 2./3. quality-check columns with their images; the publisher check hidden
    createDocks();
    FStatusPanel = new QLabel(this);
    FStatusPanel->setMinimumWidth(100);
    FStatusPanel->setContentsMargins(4, 0, 4, 0);
    statusBar()->addWidget(FStatusPanel);

    // 4. Position and size: the stored ones, else 944 x 622 centred.
    resize(944, 622);
    IniPXT->FormStorage()->RestoreForm(this, QString());

    // 5. One button per column in design order; hidden columns by caption.
    createColumnButtons();
    // 6. The saved column order.
    applyColumnOrder(IniPXT->ColumnOrder());
    // 7. The print option.
    btnPrintVisibleColumns->setChecked(IniPXT->PrintVisibleColumns());
    // 8. Caption.
    setWindowTitle(qtTrId("IDS_FormCaption") + QStringLiteral(" V") + kVersion);
    // 9. Both docks hidden.
    dxSongtextDockPanel->hide();
    dxFolderDockPanel->hide();
    // 10. (The song tables were made with the grid.)
    // The song text preview and the write-back of edits into the song files.
    FPreview = AttachSongPreview(*this, this);
    // The file, view and schedule commands.
    wireCommands();
    // The SongSelect lookup, login, logout and terms of use.
    if (SongSelectAPI)
        FSongSelectCommands = new TSongSelectCommands(
            TSongSelectWindowParts{this, cxSongGrid, btnSongSelect, btnSongSelectLogin, btnSongSelectLogout,
                                   btnCCLIDisclaimer, FPreview},
            *this, *SongSelectAPI, *IniPXT);
    // Printing, the Excel export and the print option.
    FPrintCommand = new TGridPrintCommand(cxSongGrid, FProxy, this);
    FExcelExport = new TGridExcelExport(cxSongGrid, FProxy, this);
    // Both read the grid as it is on the screen, a cell being typed in included.
    FPrintCommand->SetBeforeReadingGrid([this] { cxSongGrid->commitOpenEditor(); });
    FExcelExport->SetBeforeReadingGrid([this] { cxSongGrid->commitOpenEditor(); });
    connect(btnPrint, &QAction::triggered, FPrintCommand, &TGridPrintCommand::btnPrintClick);
    connect(btnExportToExcel, &QAction::triggered, FExcelExport, &TGridExcelExport::btnExportToExcelClick);
    connect(btnPrintVisibleColumns, &QAction::triggered, this, [](bool down) { IniPXT->SetPrintVisibleColumns(down); });

    qApp->installEventFilter(this);
}

TTunelogForm::~TTunelogForm()
{
    qApp->removeEventFilter(this);
    FDropFileNames.clear();
    IniPXT->FormStorage()->SaveForm(this, QString());
    IniPXT->SetColumnOrder(currentColumnOrder());
    FSelectedFileNames.clear();
    // A still modified record is posted (the write-back runs for it).
    PostPendingEdit();
    // The views go before the tables they show.
    cxSongGrid->setModel(nullptr);
    delete FGrouped;
    FGrouped = nullptr;
    delete FProxy;
    FProxy = nullptr;
    delete FSongsModel;
    FSongsModel = nullptr;
    delete FScheduleModel;
    FScheduleModel = nullptr;
    FShownModel = nullptr;
    if (FLeaveSongsToProcessEnd)
        FSongsDataModule->LeaveRecordsToProcessEnd();
    FSongsDataModule.reset();
}

// --- building the window --------------------------------------------------------------------

void TTunelogForm::createActions()
{
    btnPrint = makeAction(this, "btnPrint", "IDS_btnPrint");
    btnExportToExcel = makeAction(this, "btnExportToExcel", "IDS_btnExportToExcel");
    btnVisibleColumns = makeAction(this, "btnVisibleColumns", "IDS_btnVisibleColumns");
    btnShowFolders = makeAction(this, "btnShowFolders", "IDS_btnShowFolders");
    btnShowFolders->setCheckable(true);
    btnShowText = makeAction(this, "btnShowText", "IDS_btnShowText");
    btnShowText->setCheckable(true);
    btnEdit = makeAction(this, "btnEdit", "IDS_btnEdit");
    btnEdit->setCheckable(true);
    BtnAddToAblaufPlan = makeAction(this, "BtnAddToAblaufPlan", "IDS_BtnAddToAblaufPlan", "IDS_BtnAddToAblaufPlan_Hint");
    btnLoadSchedule = makeAction(this, "btnLoadSchedule", "IDS_btnLoadSchedule", "IDS_btnLoadSchedule_Hint");
    btnSongSelect = makeAction(this, "btnSongSelect", "IDS_btnSongSelect", "IDS_btnSongSelect_Hint");
    btnSongSelectLogin = makeAction(this, "btnSongSelectLogin", "IDS_btnSongSelectLogin", "IDS_btnSongSelectLogin_Hint");
    btnSongSelectLogout = makeAction(this, "btnSongSelectLogout", "IDS_btnSongSelectLogout");
    btnCCLIDisclaimer = makeAction(this, "btnCCLIDisclaimer", "IDS_btnCCLIDisclaimer", "IDS_btnCCLIDisclaimer_Hint");
    btnPrintVisibleColumns = makeAction(this, "btnPrintVisibleColumns", "IDS_btnPrintVisibleColumns");
    btnPrintVisibleColumns->setCheckable(true);
    btnOpenPath = makeAction(this, "btnOpenPath", "IDS_btnOpenPath", "IDS_btnOpenPath_Hint");

    btnPrint->setIcon(toolbarIcon(TToolbarIcon::Print));
    btnExportToExcel->setIcon(toolbarIcon(TToolbarIcon::ExportToExcel));
    btnVisibleColumns->setIcon(toolbarIcon(TToolbarIcon::Columns));
    btnShowFolders->setIcon(toolbarIcon(TToolbarIcon::Folders));
    btnShowText->setIcon(toolbarIcon(TToolbarIcon::Text));
    btnEdit->setIcon(toolbarIcon(TToolbarIcon::Edit));
    BtnAddToAblaufPlan->setIcon(toolbarIcon(TToolbarIcon::AddToSchedule));
    btnLoadSchedule->setIcon(toolbarIcon(TToolbarIcon::LoadSchedule));
    btnSongSelect->setIcon(toolbarIcon(TToolbarIcon::SongSelect));

    // The SongSelect commands enable them when the program has its SongSelect client.
    for (QAction* a : {btnSongSelect, btnSongSelectLogin, btnSongSelectLogout, btnCCLIDisclaimer})
        a->setEnabled(false);

    smColumns = new QMenu(this);
    smColumns->setObjectName(QStringLiteral("smColumns"));
    liVisibleColumns = smColumns->addSeparator(); // the column buttons go in front of it
    liVisibleColumns->setObjectName(QStringLiteral("liVisibleColumns"));
    liVisibleColumns->setVisible(false);
    smColumns->addSeparator();
    smColumns->addAction(btnPrintVisibleColumns);
    btnVisibleColumns->setMenu(smColumns);

    smGrid = new QMenu(this);
    smGrid->setObjectName(QStringLiteral("smGrid"));
    smGrid->addAction(btnOpenPath);

    smSongSelect = new QMenu(this);
    smSongSelect->setObjectName(QStringLiteral("smSongSelect"));
    smSongSelect->addAction(btnSongSelectLogin);
    smSongSelect->addAction(btnSongSelectLogout);
    smSongSelect->addAction(btnCCLIDisclaimer);
    btnSongSelect->setMenu(smSongSelect);

    connect(btnShowFolders, &QAction::toggled, this, [this](bool down) {
        // The panel shows and the tree is active exactly while the button is down. Released,
        // the button takes the folder filter away (the commands) and with it the tree's
        // highlight: shown again, the tree highlights nothing until a folder is chosen.
        dxFolderDockPanel->setVisible(down);
        FoldersTView->setEnabled(down);
        if (!down)
            FolderTree()->ForgetCurrentFolder();
    });
    connect(btnShowText, &QAction::toggled, this, [this](bool down) { dxSongtextDockPanel->setVisible(down); });
    connect(btnEdit, &QAction::toggled, this, &TTunelogForm::btnEditClick);
}

void TTunelogForm::createToolbar()
{
    FStandardBar = new QToolBar(qtTrId("IDS_ToolbarStandard"), this);
    FStandardBar->setObjectName(QStringLiteral("Standard"));
    FStandardBar->setMovable(false);
    FStandardBar->setFloatable(false);
    FStandardBar->toggleViewAction()->setVisible(false); // not closable
    FStandardBar->setContextMenuPolicy(Qt::PreventContextMenu);
    FStandardBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FStandardBar->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, FStandardBar);

    FStandardBar->addAction(btnPrint);
    FStandardBar->addAction(btnExportToExcel);
    FStandardBar->addSeparator();
    FStandardBar->addAction(btnVisibleColumns);
    FStandardBar->addAction(btnShowFolders);
    FStandardBar->addAction(btnShowText);
    FStandardBar->addAction(btnEdit);
    FStandardBar->addSeparator();
    FStandardBar->addAction(BtnAddToAblaufPlan);
    FStandardBar->addAction(btnLoadSchedule);
    FStandardBar->addAction(btnSongSelect);
    if (auto* b = qobject_cast<QToolButton*>(FStandardBar->widgetForAction(btnVisibleColumns)))
        b->setPopupMode(QToolButton::InstantPopup); // a click on the button opens its menu, as the arrow does
    if (auto* b = qobject_cast<QToolButton*>(FStandardBar->widgetForAction(btnSongSelect))) {
        // Only the lookup needs selected rows; login, logout and the terms of use do not. The
        // button follows its lookup (the tool button would otherwise go disabled with it,
        // menu and all): while the lookup is unavailable, a click anywhere opens the menu.
        const auto follow = [this, b] {
            const bool lookup = btnSongSelect->isEnabled();
            const QList<QAction*> menu = smSongSelect->actions();
            b->setPopupMode(lookup ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
            b->setEnabled(lookup || std::any_of(menu.begin(), menu.end(), [](QAction* a) { return a->isEnabled(); }));
        };
        follow();
        for (QAction* a : {btnSongSelect, btnSongSelectLogin, btnSongSelectLogout, btnCCLIDisclaimer})
            connect(a, &QAction::changed, b, follow);
    }
}

void TTunelogForm::createDocks()
{
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // Preview: the song text and, at its right, the number of languages.
    dxSongtextDockPanel = new QDockWidget(qtTrId("IDS_SongtextDockPanel"), this);
    dxSongtextDockPanel->setObjectName(QStringLiteral("dxSongtextDockPanel"));
    auto* preview = new QWidget(dxSongtextDockPanel);
    auto* previewLayout = new QHBoxLayout(preview);
    previewLayout->setContentsMargins(4, 4, 4, 4);
    SongMemo = new TSongMemo(preview); // song colouring (app/preview/SongPreview.h)
    SongMemo->setObjectName(QStringLiteral("SongMemo"));
    SongMemo->setReadOnly(true);
    SongMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setStyleHint(QFont::SansSerif);
    memoFont.setPixelSize(12);
    SongMemo->setFont(memoFont);
    auto* side = new QWidget(preview);
    side->setFixedWidth(150);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    DBLangCount = new QComboBox(side);
    DBLangCount->setObjectName(QStringLiteral("DBLangCount"));
    for (int n = 1; n <= 4; ++n)
        DBLangCount->addItem(qtTrId(QStringLiteral("IDS_LangCount%1").arg(n).toLatin1().constData()), n);
    DBLangCount->setEnabled(false); // read-only at start
    sideLayout->addWidget(DBLangCount);
    sideLayout->addStretch();
    previewLayout->addWidget(SongMemo, 1);
    previewLayout->addWidget(side);
    dxSongtextDockPanel->setWidget(preview);
    addDockWidget(Qt::BottomDockWidgetArea, dxSongtextDockPanel);

    // Folders: the tree of the song folder.
    dxFolderDockPanel = new QDockWidget(qtTrId("IDS_FolderDockPanel"), this);
    dxFolderDockPanel->setObjectName(QStringLiteral("dxFolderDockPanel"));
    FoldersTView = new TFolderTreeView(dxFolderDockPanel);
    FoldersTView->setObjectName(QStringLiteral("FoldersTView"));
    FoldersTView->setHeaderHidden(true);
    FoldersTView->setEnabled(false); // inactive at start
    dxFolderDockPanel->setWidget(FoldersTView);
    addDockWidget(Qt::LeftDockWidgetArea, dxFolderDockPanel);
    resizeDocks({dxFolderDockPanel}, {202}, Qt::Horizontal);

    // The buttons follow the panels, also when a panel is closed by its own button. The panel
    // also reports while ~QWidget hides it, when the form is no longer a TTunelogForm: the
    // connection names only the button and the panel.
    connect(dxSongtextDockPanel, &QDockWidget::visibilityChanged, btnShowText,
            [button = btnShowText, panel = dxSongtextDockPanel] { button->setChecked(!panel->isHidden()); });
    // The folder panel closed by its own button (or shown from the window's dock menu) moves
    // "Show Folders" as a click on it would, the folder filter included.
    connect(dxFolderDockPanel, &QDockWidget::visibilityChanged, btnShowFolders,
            [button = btnShowFolders, panel = dxFolderDockPanel] { button->setChecked(!panel->isHidden()); });
}

void TTunelogForm::createGrid()
{
    FSongsDataModule = std::make_unique<TSongsDataModule>();
    // A scan stops when the program is being ended, and what it read is not shown.
    FSongsDataModule->SetEndingCheck([] { return platform::TerminationRequested(); });
    FSongsModel = new SongTableModel(FSongsDataModule->SongsMemTable());
    FScheduleModel = new SongTableModel(FSongsDataModule->tbAblaufplan());
    FShownModel = FSongsModel;
    FProxy = new TSongGridProxy;
    FProxy->setSourceModel(FSongsModel);
    FGrouped = new TGroupedSongModel(FProxy);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FGroupByBox = new TGroupByBox(central);
    FGroupByBox->setObjectName(QStringLiteral("GroupByBox"));
    FGroupByBox->setCaptionProvider([this](int column) { return FProxy->headerData(column, Qt::Horizontal).toString(); });
    cxSongGrid = new TSongGridView(central);
    cxSongGrid->setObjectName(QStringLiteral("cxSongGrid"));
    const auto columnIs = [this](TSongColumnKind kind) {
        return [this, kind](int column) {
            const int grid = FProxy->gridColumnOf(column);
            return grid >= 0 && songGridColumns()[grid].kind == kind;
        };
    };
    cxSongGrid->setItemDelegate(
        new TSongGridDelegate(columnIs(TSongColumnKind::QACheck), columnIs(TSongColumnKind::Memo), cxSongGrid));
    cxSongGrid->setModel(FProxy);
    layout->addWidget(FGroupByBox);
    layout->addWidget(cxSongGrid, 1);
    setCentralWidget(central);

    // Columns: design order and widths; fields that are no grid column stay hidden at the end.
    QHeaderView* header = cxSongGrid->horizontalHeader();
    const qreal scale = logicalDpiX() / 96.0;
    for (int design = 0; design < SongGridColumnCount; ++design) {
        const int logical = FProxy->sourceColumnOf(design);
        if (logical < 0)
            continue;
        header->moveSection(header->visualIndex(logical), design);
        header->resizeSection(logical, int(songGridColumnWidth(design) * scale));
        const TSongGridColumnDef& def = songGridColumns()[design];
        cxSongGrid->setColumnHidden(logical, !def.visibleAtDesign || !def.hasButton);
    }
    for (int logical = 0; logical < FProxy->columnCount(); ++logical)
        if (FProxy->gridColumnOf(logical) < 0)
            cxSongGrid->setColumnHidden(logical, true);
    // Sorted by title, ascending.
    cxSongGrid->sortByColumn(GridColumn(colTitle), Qt::AscendingOrder);

    cxSongGrid->gridHeader()->setFilteredTest([this](int logical) { return FProxy->hasColumnFilter(logical); });
    connect(cxSongGrid->gridHeader(), &TSongGridHeader::filterButtonClicked, this, &TTunelogForm::showFilterPopup);
    connect(FGroupByBox, &TGroupByBox::groupColumnsChanged, this, [this](const QList<int>& columns) {
        FProxy->setGroupColumns(columns);
        setGridModel(!columns.isEmpty());
    });
    connect(cxSongGrid, &TSongGridView::enterPressed, this, [this] {
        // Enter: the picker's choice; the main window stays open.
        SelectedSong2FileNameProp();
        SetModalResult(mrOk);
    });
}

void TTunelogForm::setGridModel(bool grouped)
{
    QAbstractItemModel* wanted = grouped ? static_cast<QAbstractItemModel*>(FGrouped) : FProxy;
    if (cxSongGrid->model() == wanted) {
        cxSongGrid->viewport()->update();
        return;
    }
    // Keep the current row across the switch.
    const int proxyRow = [&] {
        const QModelIndex current = cxSongGrid->currentIndex();
        if (!current.isValid())
            return -1;
        return current.model() == FGrouped ? FGrouped->proxyRowOf(current.row()) : current.row();
    }();
    const int column = cxSongGrid->currentIndex().column();
    // The header keeps order, widths, hidden columns and the sort mark across the switch.
    const QByteArray state = cxSongGrid->horizontalHeader()->saveState();
    QItemSelectionModel* old = cxSongGrid->selectionModel();
    cxSongGrid->setModel(wanted);
    delete old;
    cxSongGrid->horizontalHeader()->restoreState(state);
    if (proxyRow >= 0) {
        const int row = grouped ? FGrouped->rowOfProxyRow(proxyRow) : proxyRow;
        if (row >= 0)
            cxSongGrid->setCurrentIndex(wanted->index(row, column));
    }
}

void TTunelogForm::SetGroupColumns(const QList<int>& columns)
{
    FGroupByBox->setGroupColumns(columns);
}

void TTunelogForm::createColumnButtons()
{
    const QStringList& hidden = IniPXT->HiddenColumns();
    for (int design = 0; design < SongGridColumnCount; ++design) {
        const TSongGridColumnDef& def = songGridColumns()[design];
        if (!def.hasButton)
            continue;
        const QString caption = songGridColumnCaption(design);
        auto* button = new QAction(caption, this);
        button->setCheckable(true);
        button->setData(design);
        const bool visible = !containsCaption(hidden, caption);
        setColumnVisible(design, visible);
        button->setChecked(visible);
        connect(button, &QAction::triggered, this, [this, button] { ColumnButtonClick(button); });
        smColumns->insertAction(liVisibleColumns, button);
        FColumnButtons << button;
    }
}

void TTunelogForm::ColumnButtonClick(QAction* button)
{
    const QString caption = button->text();
    const bool down = button->isChecked();
    for (int design = 0; design < SongGridColumnCount; ++design)
        if (songGridColumnCaption(design).compare(caption, Qt::CaseInsensitive) == 0)
            setColumnVisible(design, down);
    QStringList hidden = IniPXT->HiddenColumns();
    if (down) {
        for (qsizetype i = 0; i < hidden.size(); ++i)
            if (hidden[i].compare(caption, Qt::CaseInsensitive) == 0) {
                hidden.removeAt(i);
                break;
            }
    } else {
        hidden.append(caption);
    }
    IniPXT->SetHiddenColumns(hidden);
}

void TTunelogForm::setColumnVisible(int designColumn, bool visible)
{
    const int logical = GridColumn(designColumn);
    if (logical >= 0)
        cxSongGrid->setColumnHidden(logical, !visible);
}

void TTunelogForm::applyColumnOrder(const QStringList& order)
{
    QHeaderView* header = cxSongGrid->horizontalHeader();
    int position = 0;
    for (const QString& field : order) {
        // Field names match without case ("Songbook" names the column of the SongBook field).
        const int design = songGridColumnByField(field);
        const int logical = GridColumn(design);
        if (logical < 0)
            continue; // names no column: passed over, it takes no position
        header->moveSection(header->visualIndex(logical), qMin(position, SongGridColumnCount - 1));
        ++position;
    }
}

QStringList TTunelogForm::currentColumnOrder() const
{
    QStringList order;
    const QHeaderView* header = cxSongGrid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int design = FProxy->gridColumnOf(header->logicalIndex(visual));
        if (design >= 0)
            order << QLatin1String(songGridColumns()[design].field);
    }
    return order;
}

int TTunelogForm::GridColumn(int designColumn) const
{
    return FProxy->sourceColumnOf(designColumn);
}

QList<int> TTunelogForm::DisplayedColumns() const
{
    QList<int> columns;
    const QHeaderView* header = cxSongGrid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int design = FProxy->gridColumnOf(header->logicalIndex(visual));
        if (design >= 0)
            columns << design;
    }
    return columns;
}

bool TTunelogForm::ColumnVisible(int designColumn) const
{
    const int logical = GridColumn(designColumn);
    return logical >= 0 && !cxSongGrid->isColumnHidden(logical);
}

QString TTunelogForm::StatusText() const
{
    return FStatusPanel->text();
}

// --- filters --------------------------------------------------------------------------------

void TTunelogForm::showFilterPopup(int logicalColumn)
{
    const QStringList values = FProxy->filterValues(logicalColumn);
    const TGridFilterCondition current = FProxy->columnFilter(logicalColumn);
    const bool hasValue = FProxy->hasColumnFilter(logicalColumn) && current.op == TGridFilterCondition::Equal;
    auto* popup = new TGridFilterPopup(values, hasValue ? current.value : QString(), this);
    TSongGridHeader* header = cxSongGrid->gridHeader();
    const int x = header->sectionViewportPosition(logicalColumn);
    popup->move(header->mapToGlobal(QPoint(qMax(0, x), header->height())));
    // The folder tree highlights only the folder the grid is filtered by: a folder filter
    // changed or removed here takes its highlight away.
    const auto filterChanged = [this] {
        cxSongGrid->gridHeader()->viewport()->update();
        const QString chosen = FolderTree()->SelectedPath();
        if (chosen.isEmpty())
            return;
        const int folderColumn = GridColumn(colFolder);
        const TGridFilterCondition folder = FProxy->columnFilter(folderColumn);
        if (!FProxy->hasColumnFilter(folderColumn) || folder.op != TGridFilterCondition::Equal
            || folder.value != FolderFilterText(songFolder(), chosen))
            FolderTree()->ForgetCurrentFolder();
    };
    connect(popup, &TGridFilterPopup::allChosen, this, [this, logicalColumn, filterChanged] {
        FProxy->clearColumnFilter(logicalColumn);
        filterChanged();
    });
    connect(popup, &TGridFilterPopup::valueChosen, this, [this, logicalColumn, filterChanged](const QString& value) {
        FProxy->setColumnFilter(logicalColumn, {TGridFilterCondition::Equal, value});
        filterChanged();
    });
    connect(popup, &TGridFilterPopup::customChosen, this, [this, logicalColumn, values, current, filterChanged] {
        TGridCustomFilterDialog dialog(FProxy->headerData(logicalColumn, Qt::Horizontal).toString(), values, current, this);
        if (dialog.exec() == QDialog::Accepted) {
            FProxy->setColumnFilter(logicalColumn, dialog.condition());
            filterChanged();
        }
    });
    popup->show();
    popup->list()->setFocus();
}

// --- showing, scanning, keys ------------------------------------------------------------------

void TTunelogForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow: the scan starts once the window is on the screen.
    if (!event->spontaneous())
        QCoreApplication::postEvent(this, new PostShowEvent);
}

bool TTunelogForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Type(QEvent::User + WM_POSTSHOW)) {
        WMPostShow();
        return true;
    }
    // A key that FormShortCut passed on goes up from the focused control to the window; when
    // the command took the focus away meanwhile (the scan's progress dialog does), the window
    // would look like its first receiver. It is recognised as the same event instead: every
    // other event, a new key's shortcut check first of all, comes through here before it.
    if (event == FPassedOnKey)
        return false;
    FPassedOnKey = nullptr;
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // FormShortCut: once per key, before the control that has the focus sees it.
        auto* w = static_cast<QWidget*>(watched);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w->window();
        if (w == target && w->window() == this) {
            bool handled = false;
            FormShortCut(static_cast<QKeyEvent*>(event), handled);
            if (!handled)
                FPassedOnKey = event;
            return handled;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTunelogForm::FormShortCut(QKeyEvent* event, bool& handled)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        Rescan(); // the key is not marked as handled
    } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // An open cell editor takes the key itself (it closes, keeping the old value); else a
        // pending edit is dropped; else the picker is cancelled.
        if (cxSongGrid->isEditorOpen())
            return;
        if (!CancelPendingEdit())
            SetModalResult(mrCancel);
        handled = true;
    }
}

bool TTunelogForm::PostPendingEdit()
{
    return postPendingEdit(TRefusedEdit::Keep);
}

bool TTunelogForm::postPendingEdit(TRefusedEdit refused)
{
    cxSongGrid->commitOpenEditor();
    for (SongTable* table : {&FSongsDataModule->SongsMemTable(), &FSongsDataModule->tbAblaufplan()}) {
        if (table->state() == SongTableState::Browse)
            continue;
        try {
            table->post();
        } catch (const ESongFileChanged& e) {
            // F5 reads the all-songs table again, not the schedule's songs.
            if (refused != TRefusedEdit::DropChangedElsewhere || table != &FSongsDataModule->SongsMemTable()) {
                ReportException(e);
                return false;
            }
            table->cancel();
            ReportError(qtTrId("IDS_SongFileChangedReread").arg(e.FileName()));
        } catch (const std::exception& e) {
            if (refused != TRefusedEdit::AskToDrop) {
                ReportException(e);
                return false;
            }
            if (!askDropEditToClose(this, ExceptionMessage(e)))
                return false;
            table->cancel();
        }
    }
    return true;
}

void TTunelogForm::postPendingEditBeforeTermination()
{
    cxSongGrid->commitOpenEditor();
    QStringList refused;
    for (SongTable* table : {&FSongsDataModule->SongsMemTable(), &FSongsDataModule->tbAblaufplan()}) {
        if (table->state() == SongTableState::Browse)
            continue;
        try {
            table->post();
        } catch (const std::exception& e) {
            table->cancel();
            refused << ExceptionMessage(e);
        }
    }
    if (refused.isEmpty())
        return;
    const QString message = refused.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + qtTrId("IDS_EditNotSavedOnExit");
    qWarning("%s", qUtf8Printable(message));
    ReportError(message);
}

bool TTunelogForm::CancelPendingEdit()
{
    bool cancelled = false;
    for (SongTable* table : {&FSongsDataModule->SongsMemTable(), &FSongsDataModule->tbAblaufplan()}) {
        if (table->state() != SongTableState::Browse) {
            table->cancel();
            cancelled = true;
        }
    }
    if (cancelled && FPreview)
        FPreview->FocusedRecordChanged();
    return cancelled;
}

void TTunelogForm::attachWriteBack()
{
    if (!FWriteBackHandler)
        return;
    FSongsDataModule->SongsMemTable().setBeforePost(FWriteBackHandler);
    FSongsDataModule->tbAblaufplan().setBeforePost(FWriteBackHandler);
    FWriteBackAttached = true;
}

void TTunelogForm::detachWriteBack()
{
    FSongsDataModule->SongsMemTable().setBeforePost({});
    FSongsDataModule->tbAblaufplan().setBeforePost({});
    FWriteBackAttached = false;
}

bool TTunelogForm::WriteBackAttached() const
{
    return FWriteBackAttached && FSongsDataModule->SongsMemTable().beforePost()
           && FSongsDataModule->tbAblaufplan().beforePost();
}

void TTunelogForm::Rescan()
{
    if (FScanning)
        return;
    // A pending edit is written back before the tables are cleared; when it is refused the
    // scan does not run, so the edit is not lost. The edit of a song file that another
    // program changed is dropped instead (and the user told): its file is read again.
    if (!postPendingEdit(TRefusedEdit::DropChangedElsewhere))
        return;
    detachWriteBack();
    WMPostShow();
}

void TTunelogForm::WMPostShow()
{
    if (FScanning)
        return;
    FScanning = true;
    repaint();
    {
        TLVProgressDialog dialog;
        FProgress = &dialog;
        dialog.setWindowTitle(qtTrId("IDS_PleaseWait"));
        dialog.SetMessageText(qtTrId("IDS_LoadingSongs"));
        dialog.SetShowProgress(true);
        dialog.SetShowCancelBtn(true);
        try {
            dialog.ShowModal([this, &dialog] { FSongsDataModule->AddUpdateAllSongs(songFolder(), &dialog); });
        } catch (const std::exception& e) {
            // The scan stopped; what was read so far stays in the grid.
            ReportException(e);
        }
        FProgress = nullptr;
    }
    if (platform::TerminationRequested()) {
        // The program is being ended: nothing of the scan is shown.
        qCDebug(lcTunelogDebug, "window: the program is ending; the scan is not shown");
        FScanning = false;
        return;
    }
    FolderTree()->SetRoot(songFolder());
    attachWriteBack();
    // The count of the table the grid shows (the schedule once it is loaded).
    FStatusPanel->setText(qtTrId("IDS_SongCount").arg(FShownModel->rowCount()));
    QAbstractItemModel* model = cxSongGrid->model();
    if (model->rowCount() > 0) {
        int column = 0;
        const QHeaderView* header = cxSongGrid->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual))) {
                column = header->logicalIndex(visual);
                break;
            }
        int row = 0;
        if (model == FGrouped)
            while (row < model->rowCount() && FGrouped->isGroupRow(row))
                ++row;
        if (row < model->rowCount()) {
            cxSongGrid->setCurrentIndex(model->index(row, column));
            cxSongGrid->scrollTo(model->index(row, column));
        }
    }
    FScanning = false;
}

void TTunelogForm::closeEvent(QCloseEvent* event)
{
    // FormClose: a pending edit is posted (and written back). When the program is being
    // ended (logout, shutdown), a refused edit is dropped instead of staying pending: one
    // message says so, and nothing asks again.
    if (platform::TerminationRequested()) {
        postPendingEditBeforeTermination();
    } else if (!postPendingEdit(TRefusedEdit::AskToDrop)) {
        // The user chose to keep the edit (or was told that another program changed its
        // file); the window stays, so the cause can be mended or the edit dropped with Escape.
        event->ignore();
        return;
    }
    if (FModalLoop && FModalResult == 0)
        FModalResult = mrCancel;
    QMainWindow::closeEvent(event);
    if (FModalLoop)
        FModalLoop->quit();
}

// --- the picker ---------------------------------------------------------------------------

int TTunelogForm::currentSourceRow() const
{
    QModelIndex current = cxSongGrid->currentIndex();
    if (!current.isValid())
        return -1;
    if (current.model() == FGrouped)
        current = FGrouped->mapToProxy(current);
    if (!current.isValid())
        return -1;
    return FProxy->mapToSource(current).row();
}

QString TTunelogForm::GetSelectedFileName() const
{
    const int row = currentSourceRow();
    if (row < 0)
        return {};
    return FShownModel->table().value(row, SongField::AbsoluteFileName).toString();
}

void TTunelogForm::SelectedSong2FileNameProp()
{
    FFileName = GetSelectedFileName();
}

void TTunelogForm::SetModalResult(int value)
{
    FModalResult = value;
    if (FModalLoop && value != 0) {
        FModalLoop->quit();
        hide();
    }
}

int TTunelogForm::ShowModal()
{
    try {
        FSongDir = GetSongDir();
        FModalResult = 0;
        QEventLoop loop;
        FModalLoop = &loop;
        setWindowModality(Qt::ApplicationModal);
        show();
        if (FModalResult == 0)
            loop.exec(QEventLoop::DialogExec);
        FModalLoop = nullptr;
        setWindowModality(Qt::NonModal);
        hide();
        return FModalResult == 0 ? mrCancel : FModalResult;
    } catch (const std::exception& e) {
        FModalLoop = nullptr;
        QApplication::beep();
        ReportException(e);
        return mrCancel;
    }
}

void TTunelogForm::btnEditClick(bool down)
{
    // Edit mode: single cells can be selected and edited; otherwise whole rows, several at once.
    cxSongGrid->setEditTriggers(down ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    cxSongGrid->setSelectionBehavior(down ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    cxSongGrid->setSelectionMode(down ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    // Only one row is selected in edit mode: the commands on selected rows act on it alone.
    if (down && cxSongGrid->selectionModel()) {
        const QModelIndex current = cxSongGrid->currentIndex();
        if (current.isValid())
            cxSongGrid->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        else
            cxSongGrid->clearSelection();
    }
}

// --- file, view and schedule commands ----------------------------------------------------------

void TTunelogForm::wireCommands()
{
    FCommands = new TSongCommands(*this, this);
    connect(BtnAddToAblaufPlan, &QAction::triggered, FCommands, &TSongCommands::BtnAddToAblaufPlanClick);
    connect(btnLoadSchedule, &QAction::triggered, FCommands, &TSongCommands::btnLoadScheduleClick);
    connect(btnOpenPath, &QAction::triggered, FCommands, &TSongCommands::btnOpenPathClick);
    connect(btnShowFolders, &QAction::toggled, FCommands, &TSongCommands::btnShowFoldersClick);
    connect(FolderTree(), &TFolderTreeView::folderFocusChanged, FCommands, &TSongCommands::FoldersTViewFocusChanged);
    FCommands->WatchGrid(cxSongGrid);
    // The grid's mouse: pop-up menus and dragging song files; drops on the folder tree.
    FDragDrop = new TSongDragDrop(*this, cxSongGrid, smGrid, smColumns, this);
    FDragDrop->AttachFolderTree(FolderTree());
    // A refused edit of the schedule table is shown like one of the all-songs table.
    connect(FScheduleModel, &SongTableModel::errorOccurred, this, [](const QString& message) { ReportError(message); });
}

TFolderTreeView* TTunelogForm::FolderTree() const
{
    return static_cast<TFolderTreeView*>(FoldersTView);
}

QAbstractItemView* TTunelogForm::PreviewGrid() const
{
    return cxSongGrid;
}

SongTableModel* TTunelogForm::ShownSongModel() const
{
    return FProxy ? qobject_cast<SongTableModel*>(FProxy->sourceModel()) : nullptr;
}

SongTable& TTunelogForm::ShownTable() const
{
    return FShownModel->table();
}

QString TTunelogForm::songFolder() const
{
    // One spelling of the folder for the scan, the tree and the folder filter.
    return WithTrailingSlash(FSongDir);
}

QString TTunelogForm::PreviewFileName() const
{
    return FPreview ? FPreview->SongMemoSongFileName() : QString();
}

QList<int> TTunelogForm::SelectedTableRows() const
{
    QList<int> tableRows;
    const QItemSelectionModel* selection = cxSongGrid->selectionModel();
    if (!selection)
        return tableRows;
    // Rows of the selected cells (whole rows outside edit mode, one cell in it), top to
    // bottom, taken from the selection's ranges: a whole library selected is one range, and
    // its cells are never listed one by one.
    for (const QItemSelectionRange& range : selection->selection()) {
        if (!range.isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            tableRows << row;
    }
    std::sort(tableRows.begin(), tableRows.end());
    tableRows.erase(std::unique(tableRows.begin(), tableRows.end()), tableRows.end());
    // Each grid row becomes the row of its record, in place; group rows are left out.
    const QAbstractItemModel* model = cxSongGrid->model();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < tableRows.size(); ++i) {
        QModelIndex index = model->index(tableRows[i], 0);
        if (model == FGrouped)
            index = FGrouped->mapToProxy(index); // group rows map to nothing
        if (index.isValid())
            tableRows[kept++] = FProxy->mapToSource(index).row();
    }
    tableRows.resize(kept);
    return tableRows;
}

QStringList TTunelogForm::SelectedRowFileNames() const
{
    QStringList names;
    const SongTable& table = FShownModel->table();
    for (int row : SelectedTableRows()) {
        const QString path = table.value(row, SongField::AbsoluteFileName).toString();
        if (!path.isEmpty())
            names << path;
    }
    return names;
}

void TTunelogForm::ShowScheduleTable()
{
    const int position = GridColumn(colAblaufplanIndex);
    if (FShownModel != FScheduleModel) {
        // The header keeps order, widths and hidden columns across the switch. The grid
        // takes the schedule already sorted by position: a large schedule is put in order
        // once, not first by the songs' sort column.
        QHeaderView* header = cxSongGrid->horizontalHeader();
        const QByteArray state = header->saveState();
        cxSongGrid->setSortingEnabled(false);
        FProxy->setSourceModel(nullptr);
        FProxy->sort(position, Qt::AscendingOrder);
        FShownModel = FScheduleModel;
        FProxy->setSourceModel(FScheduleModel);
        header->restoreState(state);
        header->setSortIndicator(position, Qt::AscendingOrder);
        cxSongGrid->setSortingEnabled(true); // the same order: nothing is sorted again
        return;
    }
    // Sorted by schedule position only.
    cxSongGrid->sortByColumn(position, Qt::AscendingOrder);
}

void TTunelogForm::SetFolderFilter(const QString& folder)
{
    FProxy->clearAllFilters();
    FProxy->setColumnFilter(GridColumn(colFolder), {TGridFilterCondition::Equal, folder});
    cxSongGrid->gridHeader()->viewport()->update();
}

void TTunelogForm::ClearGridFilter()
{
    FProxy->clearAllFilters();
    cxSongGrid->gridHeader()->viewport()->update();
}

} // namespace tunelog
