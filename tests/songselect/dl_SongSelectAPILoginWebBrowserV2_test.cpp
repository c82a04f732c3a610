/*
 * Checks the paste-code dialog from outside: its geometry, its behaviour under scaling, the way a
 * code gets from the clipboard to Code(), and its wording in two languages. Each case builds a
 * fresh dialog, so widget state does not carry over; the clipboard and the installed language do,
 * as they belong to the whole process. The scaling test passes its dialogs to expectStripInside(),
 * which holds the rules common to both ways of scaling.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/TunelogTexts.h"
#include "foundation/DUtil.h"
#include "platform/Rounding.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"
#include "textrender/gui/Office2007Controls.h"

// GoogleTest finds this overload through the argument's type, so it has to stand in the global
// namespace with QString. A failed comparison then shows readable, quoted text.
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
    // The right edge is 489 + 121 = 610, the same as that of the labels and the field (8 + 602),
    // which leaves a margin of 8 in the width of 618.
    EXPECT_EQ(dialog.btnCancel->geometry(), QRect(489, 8, 121, 25));
    EXPECT_TRUE(dialog.btnOK->isDefault());
    dialog.show();
    // focusWidget() names the child that holds the focus within the dialog, so this works even
    // when the window system has not activated the window.
    EXPECT_EQ(dialog.focusWidget(), dialog.edCode);
}

namespace {

// The strip lies along the dialog's bottom edge over its whole width, the buttons inside it,
// the upper controls above it.
void expectStripInside(const TdlSongSelectAPILoginWebBrowserV2& dialog, qint32 stripHeight, const char* what)
{
    const QRect strip = dialog.BottomPanel->geometry();
    EXPECT_EQ(strip.height(), stripHeight) << what;
    EXPECT_EQ(strip, QRect(0, dialog.height() - stripHeight, dialog.width(), stripHeight)) << what;
    EXPECT_TRUE(dialog.rect().contains(strip)) << what;
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << what; // still a fixed size
    // Button geometry is relative to the strip, not to the dialog, so the strip's rectangle is
    // moved to the origin before the comparison.
    const QRect inside(QPoint(0, 0), strip.size());
    // The rectangle is shrunk by one pixel on each side: a button that only touches the strip's
    // edge fails too.
    for (const QPushButton* b : {dialog.btnOK, dialog.btnCancel})
        EXPECT_TRUE(inside.adjusted(1, 1, -1, -1).contains(b->geometry())) << what << " " << b->objectName().toStdString();
    // right() is the last column inside the button, so at 1/1 this compares 482 with 489.
    EXPECT_LT(dialog.btnOK->geometry().right(), dialog.btnCancel->geometry().left()) << what;
    for (const QWidget* w : {static_cast<QWidget*>(dialog.edCode), static_cast<QWidget*>(dialog.btnPaste)})
        EXPECT_LE(w->geometry().bottom(), strip.top()) << what << " " << w->objectName().toStdString();
}

} // namespace

TEST(PasteCodeDialogTest, TheButtonStripFitsAtEveryScale)
{
    // The factors are chosen for their fractions: 41 × 5/4 = 51.25 gives 51, and 41 × 3/2 = 61.5
    // is a tie that goes to the even 62.
    const struct {
        qint32 m, d;
        qint32 stripHeight; // Round(41 × scale)
    } cases[] = {{1, 1, 41}, {5, 4, 51}, {3, 2, 62}, {2, 1, 82}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.m) + "/" + std::to_string(c.d);
        {   // the whole dialog scaled, as a change of the screen's DPI does
            TdlSongSelectAPILoginWebBrowserV2 dialog;
            dialog.ChangeScale(c.m, c.d);
            dialog.show();
            // Lets pending resize and layout events run before any geometry is read.
            QApplication::processEvents();
            expectStripInside(dialog, c.stripHeight, what.c_str());
            EXPECT_EQ(dialog.width(), RoundHalfEven(618.0 * c.m / c.d)) << what;
            // The upper part and the strip are rounded separately and then added. At 3/2 that is
            // 243 + 62 = 305, while rounding 203 × 3/2 = 304.5 in one go would give 304.
            EXPECT_EQ(dialog.height(), RoundHalfEven(162.0 * c.m / c.d) + c.stripHeight) << what;
        }
        {   // only the strip told (it takes its scale from the screen itself)
            TdlSongSelectAPILoginWebBrowserV2 dialog;
            // The rest of the dialog keeps its size here, so the dialog has to make room for a
            // taller strip by itself; the exact total size is not compared.
            dialog.BottomPanel->ChangeScale(c.m, c.d);
            dialog.show();
            QApplication::processEvents();
            expectStripInside(dialog, c.stripHeight, (what + " strip only").c_str());
        }
    }
}

TEST(PasteCodeDialogTest, PasteReplacesTheWholeFieldAndTheCodeIsTrimmed)
{
    struct Case {
        const char* clipboard; // nullptr: no text on the clipboard
        const char* code;
    };
    // Line ends and tabs around the code must go as well as spaces, and a clipboard holding only a
    // line end yields an empty code.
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
        // The cursor stands right after "old" with nothing selected. A paste that merely inserted
        // at the cursor would leave "old" in the field and be caught below.
        dialog.edCode->setCursorPosition(3);
        // The clipboard still holds the previous case's text, so the case without text has to
        // clear it explicitly.
        if (c.clipboard)
            QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        else
            QApplication::clipboard()->clear();
        dialog.btnPaste->click();
        // Looks at the raw field, while the next check goes through Code(). In the last case the
        // old text must vanish although there is nothing to paste.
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
        // Only the beginning of a message looked up by its id; it is not read from the dialog.
        const char* updateOS;
    };
    const Texts table[] = {
        {"Deutsch", "CCLI LogIn",
         "Lyrivox hat gerade eine Webseite im Browser geöffnet. Bitte melde dich dort bei der CCLI an.",
         "Nach der Anmeldung bekommst du einen Code angezeigt.  Bitte gib diesen hier ein:",
         "Aus Zwischenablage e&infügen", "Abbrechen", "<wordwrap>Der eingebaute Webbrowser konnte nicht geladen werden"},
        {"English", "CCLI Login", "Lyrivox has just opened a website in your browser. Please log in to the CCLI there.",
         "Please enter the code that was displayed after logging in:", "Paste from Clipboard", "Cancel",
         "<wordwrap>The built-in web browser could not be loaded"},
    };
    for (const Texts& t : table) {
        // Comes before the dialog is built, so each row checks the texts a new dialog starts with.
        installLanguage(QString::fromLatin1(t.language));
        TdlSongSelectAPILoginWebBrowserV2 dialog;
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(t.caption)) << t.language;
        EXPECT_EQ(dialog.Label1->text(), QString::fromUtf8(t.label1)) << t.language;
        EXPECT_EQ(dialog.Label2->text(), QString::fromUtf8(t.label2)) << t.language;
        // The ampersand in the German text marks the keyboard shortcut and is part of what text()
        // returns.
        EXPECT_EQ(dialog.btnPaste->text(), QString::fromUtf8(t.paste)) << t.language;
        EXPECT_EQ(dialog.btnOK->text(), QStringLiteral("OK")) << t.language;
        EXPECT_EQ(dialog.btnCancel->text(), QString::fromUtf8(t.cancel)) << t.language;
        EXPECT_TRUE(TextById("IDS_BrowserEngineMissing", "").startsWith(QString::fromUtf8(t.updateOS))) << t.language;
    }
    // Leaves the process in English for later tests, whichever row ends the table.
    installLanguage(QStringLiteral("English"));
}
