// The custom filter of a grid column, as a user sets it on the real window: the header's
// filter button, "(Custom...)" in its list, the condition dialog typed into and closed with
// the mouse.
#include "app/grid/GridFilter.h"
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/grid/SongGridProxy.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace tunelog;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class GridCustomFilterTest : public test::MainFormFixture {
protected:
    // ASSERT_TRUE returns only from this helper, so a failed write is reported but does not end
    // the calling test.
    void writeSongBy(const QString& name, const QString& title, const QString& author)
    {
        ASSERT_TRUE(test::writeFile(songs.filePath(name), "#Title=" + title.toUtf8() + "\r\n#Author=" + author.toUtf8()
                                                              + "\r\n---\r\nLine one\r\n"));
    }

    // The titles the grid shows, sorted.
    static QStringList shownTitles(TTunelogForm& form)
    {
        QStringList titles;
        const QAbstractItemModel* m = form.Grid()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            titles << m->index(row, form.GridColumn(colTitle)).data().toString();
        // Sorting makes the result independent of the grid's row order, so the expected lists must
        // be written in sorted order too.
        titles.sort();
        return titles;
    }
};

// What the user types into the value box is the value filtered on: the box offers the
// column's values in its list but never completes the typed text into one of them.
TEST_F(GridCustomFilterTest, TheTypedValueIsFilteredOnAsTyped)
{
    // Two authors start with "Martin", so a box that completed that word to "Martin Luther" would
    // lose Rinkart's song; "joachim neander" is in lower case for the typed "JOACH".
    writeSongBy(QStringLiteral("a.sng"), QStringLiteral("Ein feste Burg"), QStringLiteral("Martin Luther"));
    writeSongBy(QStringLiteral("b.sng"), QStringLiteral("Nun danket alle Gott"), QStringLiteral("Martin Rinkart"));
    writeSongBy(QStringLiteral("c.sng"), QStringLiteral("Befiehl du deine Wege"), QStringLiteral("Paul Gerhardt"));
    writeSongBy(QStringLiteral("d.sng"), QStringLiteral("Lobe den Herren"), QStringLiteral("joachim neander"));

    struct Case {
        const char* name;
        TGridFilterCondition::Op op;
        QString typed;
        QStringList titles; // shown afterwards
    };
    const Case cases[] = {
        {"the start of two authors' names", TGridFilterCondition::Contains, QStringLiteral("Martin"),
         {QStringLiteral("Ein feste Burg"), QStringLiteral("Nun danket alle Gott")}},
        {"the start of one author's name", TGridFilterCondition::BeginsWith, QStringLiteral("Pa"),
         {QStringLiteral("Befiehl du deine Wege")}},
        {"a value's start in another case", TGridFilterCondition::Contains, QStringLiteral("JOACH"),
         {QStringLiteral("Lobe den Herren")}},
        {"a word no value starts with", TGridFilterCondition::Contains, QStringLiteral("Luth"),
         {QStringLiteral("Ein feste Burg")}},
    };

    TTunelogForm form;
    showForm(form, 4);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    ASSERT_GE(author, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter of the previous round would still hide rows, and the scrolling below needs
        // row 0 to exist.
        form.GridProxy()->clearAllFilters();
        ASSERT_EQ(form.Grid()->model()->rowCount(), 4);

        // The dialog, once it is open: the operator chosen, the value typed through the
        // window, OK clicked.
        QString offered;
        QString typedShown;
        bool handled = false;
        // The click on "(Custom...)" may not return while the modal dialog is open, so the dialog
        // is driven by a timer started before that click.
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* dialog = qobject_cast<TGridCustomFilterDialog*>(QApplication::activeModalWidget());
            // Typed keys need the active window; until the dialog is active, the timer keeps
            // running and the next tick tries again.
            if (!dialog || !QTest::qWaitForWindowActive(dialog))
                return;
            // The input below processes events, so the timer stops first, or a later tick could
            // run these steps twice.
            poll->stop();
            poll->deleteLater();
            const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
            ASSERT_EQ(boxes.size(), 2);
            // The boxes are told apart by being editable, not by the order in which findChildren
            // returns them.
            QComboBox* op = boxes[0]->isEditable() ? boxes[1] : boxes[0];
            QComboBox* value = boxes[0]->isEditable() ? boxes[0] : boxes[1];
            op->setCurrentIndex(op->findData(int(c.op)));
            // The bar closes each entry, so the later search for "Martin Luther|" matches only
            // where an entry ends.
            for (int i = 0; i < value->count(); ++i)
                offered += value->itemText(i) + QLatin1Char('|');
            test::clickAt(value->lineEdit());
            // Selecting all makes the first typed character replace whatever the box held.
            QTest::keyClick(dialog->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            for (const QChar ch : c.typed)
                QTest::keyClick(dialog->windowHandle(), ch.toLatin1());
            typedShown = value->currentText();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            test::clickAt(buttons->button(QDialogButtonBox::Ok));
            // Set last: a failed ASSERT above leaves only the lambda, handled stays false, and the
            // wait below fails.
            handled = true;
        });
        // Removes the timer if no dialog comes within ten seconds; if it is already deleted, Qt
        // drops this call with its receiver.
        QTimer::singleShot(10000, poll, &QObject::deleteLater);
        poll->start();

        form.Grid()->scrollTo(form.Grid()->model()->index(0, author));
        TSongGridHeader* header = form.Grid()->gridHeader();
        test::clickAt(header->viewport(), header->filterButtonRect(author).center());
        // A QPointer becomes null if the popup is deleted, where a plain pointer would dangle.
        QPointer<TGridFilterPopup> popup = form.findChild<TGridFilterPopup*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QListWidgetItem* custom = popup->list()->item(1);
        ASSERT_EQ(custom->text(), QStringLiteral("(Custom...)"));
        test::clickAt(popup->list()->viewport(), popup->list()->visualItemRect(custom).center());
        // Both conditions are needed: the input is done, and the dialog has closed before its
        // filter is read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled && !QApplication::activeModalWidget(); }, 10000));

        // The rows alone would not show a completion: "Pa" turned into "Paul Gerhardt" still
        // leaves just "Befiehl du deine Wege", so the box's text and the stored value are compared
        // as well.
        EXPECT_EQ(typedShown, c.typed);
        EXPECT_TRUE(offered.contains(QStringLiteral("Martin Luther|"))) << offered.toStdString();
        const TGridFilterCondition filter = form.GridProxy()->columnFilter(author);
        EXPECT_EQ(int(filter.op), int(c.op));
        EXPECT_EQ(filter.value, c.typed);
        EXPECT_EQ(shownTitles(form), c.titles);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
