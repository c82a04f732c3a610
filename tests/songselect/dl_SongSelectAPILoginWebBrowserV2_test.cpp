#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/TunelogTexts.h"
#include "foundation/DUtil.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"
#include "textrender/gui/Office2007Controls.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

TEST(PasteCodeDialogTest, Layout)
{
    TdlSongSelectAPILoginWebBrowserV2 dialog;
    EXPECT_EQ(dialog.size(), QSize(618, 203));
    EXPECT_EQ(dialog.Label1->geometry(), QRect(8, 8, 602, 42));
    EXPECT_TRUE(dialog.Label1->wordWrap());
    EXPECT_EQ(dialog.Label2->pos(), QPoint(8, 56));
    EXPECT_EQ(dialog.edCode->geometry(), QRect(8, 77, 602, 23));
    EXPECT_EQ(dialog.btnPaste->geometry(), QRect(8, 106, 209, 25));
    // OK and Cancel on the bottom strip, which fills the dialog's width below 162.
    ASSERT_NE(dialog.BottomPanel, nullptr);
    EXPECT_EQ(dialog.BottomPanel->geometry(), QRect(0, 162, 618, 41));
    EXPECT_EQ(dialog.btnOK->parentWidget(), dialog.BottomPanel);
    EXPECT_EQ(dialog.btnCancel->parentWidget(), dialog.BottomPanel);
    EXPECT_EQ(dialog.btnOK->geometry(), QRect(362, 8, 121, 25));
    EXPECT_EQ(dialog.btnCancel->geometry(), QRect(489, 8, 121, 25));
    EXPECT_TRUE(dialog.btnOK->isDefault());
    dialog.show();
    EXPECT_EQ(dialog.focusWidget(), dialog.edCode);
}

TEST(PasteCodeDialogTest, PasteReplacesTheWholeFieldAndTheCodeIsTrimmed)
{
    struct Case {
        const char* clipboard; // nullptr: no text on the clipboard
        const char* code;
    };
    const Case cases[] = {
        {"the-code", "the-code"},
        {"  the-code\r\n", "the-code"},
        {"\tthe-code \n\n", "the-code"},
        {"\r\n", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        TdlSongSelectAPILoginWebBrowserV2 dialog;
        dialog.edCode->setText(QStringLiteral("old text"));
        dialog.edCode->setCursorPosition(3);
        if (c.clipboard)
            QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        else
            QApplication::clipboard()->clear();
        dialog.btnPaste->click();
        EXPECT_FALSE(dialog.edCode->text().contains(QLatin1String("old"))) << (c.clipboard ? c.clipboard : "(none)");
        EXPECT_EQ(dialog.Code(), QString::fromUtf8(c.code)) << (c.clipboard ? c.clipboard : "(none)");
    }
    // A typed code is trimmed the same way.
    TdlSongSelectAPILoginWebBrowserV2 dialog;
    dialog.edCode->setText(QStringLiteral("  typed  "));
    EXPECT_EQ(dialog.Code(), QStringLiteral("typed"));
}

TEST(PasteCodeDialogTest, TextsInGermanAndEnglish)
{
    struct Texts {
        const char* language;
        const char* caption;
        const char* label1;
        const char* label2;
        const char* paste;
        const char* cancel;
        const char* updateOS;
    };
    const Texts table[] = {
        {"Deutsch", "CCLI LogIn",
         "Lyrivox hat gerade eine Webseite im Browser geöffnet. Bitte melde dich dort bei der CCLI an.",
         "Nach der Anmeldung bekommst du einen Code angezeigt.  Bitte gib diesen hier ein:",
         "Aus Zwischenablage e&infügen", "Abbrechen", "<wordwrap>Bitte alle Windows Updates installieren"},
        {"English", "CCLI Login", "Lyrivox has just opened a website in your browser. Please log in to the CCLI there.",
         "Please enter the code that was displayed after logging in:", "Paste from Clipboard", "Cancel",
         "<wordwrap>Please install all Windows Updates"},
    };
    for (const Texts& t : table) {
        installLanguage(QString::fromLatin1(t.language));
        TdlSongSelectAPILoginWebBrowserV2 dialog;
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(t.caption)) << t.language;
        EXPECT_EQ(dialog.Label1->text(), QString::fromUtf8(t.label1)) << t.language;
        EXPECT_EQ(dialog.Label2->text(), QString::fromUtf8(t.label2)) << t.language;
        EXPECT_EQ(dialog.btnPaste->text(), QString::fromUtf8(t.paste)) << t.language;
        EXPECT_EQ(dialog.btnOK->text(), QStringLiteral("OK")) << t.language;
        EXPECT_EQ(dialog.btnCancel->text(), QString::fromUtf8(t.cancel)) << t.language;
        EXPECT_TRUE(TextById("IDS_UpdateOS", "").startsWith(QString::fromUtf8(t.updateOS))) << t.language;
    }
    installLanguage(QStringLiteral("English"));
}
