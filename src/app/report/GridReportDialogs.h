#pragma once
// The dialogs of the song grid's printout: the print preview with its two added commands
// "Design…" and "Style sheets…", the design dialog (title, title font, orientation,
// margins, page header and footer, column fitting) and the style sheet dialog (choose,
// add, rename, delete, and the fonts and colours of each report part).
//
// The dialogs change the design and the sheets they were given only when closed with OK.
#include "app/report/GridReportLink.h"

#include <QDialog>
#include <QPrintPreviewDialog>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPrintPreviewWidget;

namespace tunelog {

class TReportDesignDialog : public QDialog {
    Q_OBJECT
public:
    TReportDesignDialog(const TGridReportLink& link, QWidget* parent = nullptr);
    // The design with the dialog's values.
    TGridReportLink design() const;

    QLineEdit* titleEdit() const { return m_title; }
    QComboBox* orientationBox() const { return m_orientation; }

private:
    TGridReportLink m_link;
    QLineEdit* m_title;
    QComboBox* m_titleMode;
    QComboBox* m_orientation;
    QDoubleSpinBox* m_margins[6];
    QLineEdit* m_header[3];
    QLineEdit* m_footer[3];
    QCheckBox* m_autoWidth;
};

class TStyleSheetsDialog : public QDialog {
    Q_OBJECT
public:
    TStyleSheetsDialog(const QList<TGridReportStyleSheet>& sheets, int selected, QWidget* parent = nullptr);

    const QList<TGridReportStyleSheet>& sheets() const { return m_sheets; }
    int selected() const;

    // Dialog steps without their own windows (the add and rename prompts are skipped).
    void addSheet(const QString& caption);
    void renameSelected(const QString& caption);
    void deleteSelected();
    QListWidget* list() const { return m_list; }

private:
    void editStyle(TReportStyleKind kind, int what);
    void updateButtons();

    QList<TGridReportStyleSheet> m_sheets;
    QListWidget* m_list;
    QList<QWidget*> m_sheetButtons;
};

// The print preview: Qt's preview window with "Design…" and "Style sheets…" in its tool
// bar. `onDesign` and `onStyleSheets` run the dialogs and return true when something
// changed; the preview is then painted again.
class TGridPrintPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    TGridPrintPreview(QPrinter* printer, QWidget* parent, std::function<bool()> onDesign,
                      std::function<bool()> onStyleSheets);

    QAction* designAction() const { return m_design; }
    QAction* styleSheetsAction() const { return m_styleSheets; }
    QPrintPreviewWidget* previewWidget() const;

private:
    QAction* m_design;
    QAction* m_styleSheets;
};

} // namespace tunelog
