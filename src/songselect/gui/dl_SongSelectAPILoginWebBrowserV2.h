#pragma once
// The paste-code dialog of the login in the system browser: the redirect page there shows the
// code, and the user pastes or types it here. OK gives the code trimmed of blanks and line
// breaks; Cancel or closing the window gives Cancel.
//
// The dialog has a fixed size: its 618 × 162 design area (scaled) above the bottom strip,
// whose height follows its own scale rule; the strip spans the dialog's width along its
// bottom edge with OK and Cancel at its right.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;

namespace tunelog {

class TRXVistaDialogBottomPanelEx;

class TdlSongSelectAPILoginWebBrowserV2 : public QDialog {
    Q_OBJECT
public:
    explicit TdlSongSelectAPILoginWebBrowserV2(QWidget* parent = nullptr);

    // The code field's text without surrounding blanks and line breaks.
    QString Code() const;

    // The paste button: the whole field becomes the clipboard's text (empty without text).
    void btnPasteClick();

    // No browser could be started: the first line says so, and the login page's address is
    // shown (read-only, to copy) above the code field, which keeps its focus.
    void ShowAddressToOpen(const QString& url);
    bool AddressShown() const { return FAddressShown; }

    // The scale of the design sizes (the logical DPI / 96 at creation); ChangeScale scales
    // by M / D, as a change of the screen's DPI does, the strip included.
    float ScaleFactor() const { return FScaleFactor; }
    void ChangeScale(qint32 M, qint32 D);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edAddress = nullptr; // hidden until ShowAddressToOpen
    QLineEdit* edCode = nullptr;
    QPushButton* btnPaste = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TRXVistaDialogBottomPanelEx* BottomPanel = nullptr;

private:
    void ApplyScale();

    QSpacerItem* FUpperArea = nullptr; // the design area above the strip
    float FScaleFactor = 1.0f;
    bool FAddressShown = false;
};

} // namespace tunelog
