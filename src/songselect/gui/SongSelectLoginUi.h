#pragma once
// The SongSelect client's login dialogs and the system browser, as the client asks for them.
// With the embedded browser the login runs in TdlSongSelectLogIn; without an engine in this
// build (or with the Shift key, see the lookup command) the login page opens in the system
// browser and the user pastes the code into TdlSongSelectAPILoginWebBrowserV2.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "songselect/SongSelectAPIv2.h"

namespace tunelog {

class TdlSongSelectAPILoginWebBrowserV2;

// The system browser is started through the desktop's opener (platform/DesktopOpener.h). When
// it cannot be started, or the opener fails later, the user is told so with the address to
// open by hand (an error message), and the paste dialog, open or still to come, shows that
// address instead of saying a page was opened.
class TSongSelectLoginUi : public ISongSelectLoginUi {
public:
    // `parent` is the window the dialogs belong to (may be null).
    explicit TSongSelectLoginUi(QWidget* parent);

    bool RunEmbeddedLogin(const QString& logInUrl, const QString& redirectUri, QString& code) override;
    bool RunPasteCodeDialog(QString& code) override;
    void OpenInSystemBrowser(const QString& url) override;

    // Replaces the desktop's opener (tests): the address counts as opened.
    void SetOpenUrl(std::function<void(const QUrl&)> openUrl) { FOpenUrl = std::move(openUrl); }

private:
    // The browser could not be started for `url`.
    void BrowserNotStarted(const QString& url);

    QPointer<QWidget> FParent;
    std::function<void(const QUrl&)> FOpenUrl;
    QString FNotOpenedUrl; // the address of the last OpenInSystemBrowser when its browser failed
    QPointer<TdlSongSelectAPILoginWebBrowserV2> FPasteDialog; // while RunPasteCodeDialog shows it
    // Held by the opener's report of a later failure, which may come after this object is gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

} // namespace tunelog
