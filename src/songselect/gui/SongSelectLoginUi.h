#pragma once
// The SongSelect client's login dialogs and the system browser, as the client asks for them.
// With the embedded browser the login runs in TdlSongSelectLogIn; without an engine in this
// build (or with the Shift key, see the lookup command) the login page opens in the system
// browser and the user pastes the code into TdlSongSelectAPILoginWebBrowserV2.
#include <QPointer>
#include <QWidget>

#include <functional>

#include "songselect/SongSelectAPIv2.h"

namespace tunelog {

class TSongSelectLoginUi : public ISongSelectLoginUi {
public:
    // `parent` is the window the dialogs belong to (may be null).
    explicit TSongSelectLoginUi(QWidget* parent);

    bool RunEmbeddedLogin(const QString& logInUrl, const QString& redirectUri, QString& code) override;
    bool RunPasteCodeDialog(QString& code) override;
    void OpenInSystemBrowser(const QString& url) override;

    // Replaces QDesktopServices::openUrl (tests).
    void SetOpenUrl(std::function<void(const QUrl&)> openUrl) { FOpenUrl = std::move(openUrl); }

private:
    QPointer<QWidget> FParent;
    std::function<void(const QUrl&)> FOpenUrl;
};

} // namespace tunelog
