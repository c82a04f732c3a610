#pragma once
// The paste-code dialog of the login in the system browser: the redirect page there shows the
// code, and the user pastes or types it here. OK gives the code trimmed of blanks and line
// breaks; Cancel or closing the window gives Cancel.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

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

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edCode = nullptr;
    QPushButton* btnPaste = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TRXVistaDialogBottomPanelEx* BottomPanel = nullptr;
};

} // namespace tunelog
