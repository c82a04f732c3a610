// A column's filter. Its drop-down list: with a value for each of a quarter of a million
// songs it opens after measuring a few hundred entries (the first and the longest), not every
// one; it is as wide as its widest entry allows, starts on the value filtered by, and gives
// the entry chosen with the mouse or the keyboard. Its custom filter, as a user sets it on the
// real window: the header's filter button, "(Custom...)" in its list, the condition dialog
// typed into and closed with the mouse.
#include "app/grid/GridFilter.h"
#include "app/MainFormFixture.h"
#include "app/TunelogTexts.h"
#include "app/WindowInput.h"
#include "app/grid/SongGridProxy.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Counts how often an item view asks the size of an entry.
class CountingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem)
            ++entriesMeasured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable int entriesMeasured = 0;
};

// The application's style replaced by a counting one while it lives.
class CountingStyleInstalled {
public:
    CountingStyleInstalled()
        : m_name(QApplication::style()->name())
    {
        style = new CountingStyle(QStyleFactory::create(m_name));
        QApplication::setStyle(style);
    }
    ~CountingStyleInstalled() { QApplication::setStyle(QStyleFactory::create(m_name)); }
    CountingStyle* style;

private:
    QString m_name;
};

TEST(GridFilterPopup, AQuarterMillionValuesAreListedAfterMeasuringAFewHundred)
{
    installLanguage(QStringLiteral("English"));
    constexpr int kValues = 250000;
    QStringList values;
    values.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        values << QStringLiteral("Value %1").arg(i);
    const QString longest = QStringLiteral("A very long value ") + QString(300, QLatin1Char('x'));
    values[123456] = longest;

    CountingStyleInstalled counting;
    // It closes itself when an entry is chosen (and is deleted then).
    QPointer<TGridFilterPopup> popup = new TGridFilterPopup(values, QStringLiteral("Value 77"));
    EXPECT_LE(counting.style->entriesMeasured, 600);
    QAbstractItemModel* entries = popup->list()->model();
    ASSERT_EQ(entries->rowCount(), kValues + 2);
    EXPECT_EQ(entries->index(0, 0).data().toString(), QStringLiteral("(All)"));
    EXPECT_EQ(entries->index(1, 0).data().toString(), QStringLiteral("(Custom...)"));
    EXPECT_EQ(entries->index(123456 + 2, 0).data().toString(), longest);
    EXPECT_EQ(popup->list()->currentIndex().row(), 77 + 2);
    EXPECT_EQ(popup->width(), 420) << "as wide as the longest value allows";

    // Shown and used: a click on an entry gives its value.
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QSignalSpy chosen(popup, &TGridFilterPopup::valueChosen);
    const QRect third = popup->list()->visualRect(entries->index(4, 0));
    QTest::mouseClick(popup->list()->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_GE(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QStringLiteral("Value 2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

TEST(GridFilterPopup, ShortListsTakeTheWidthOfTheirEntriesAndEnterChooses)
{
    installLanguage(QStringLiteral("English"));
    QPointer<TGridFilterPopup> popup = new TGridFilterPopup({QStringLiteral("Adams"), QStringLiteral("Smith")}, QString());
    EXPECT_LT(popup->width(), 420);
    EXPECT_EQ(popup->list()->currentIndex().row(), 0);
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QSignalSpy all(popup, &TGridFilterPopup::allChosen);
    QSignalSpy chosen(popup, &TGridFilterPopup::valueChosen);
    QListView* list = popup->list();
    list->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_GE(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QStringLiteral("Smith"));
    EXPECT_EQ(all.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

class GridCustomFilterTest : public test::MainFormFixture {
protected:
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
        titles.sort();
        return titles;
    }
};

// What the user types into the value box is the value filtered on: the box offers the
// column's values in its list but never completes the typed text into one of them.
TEST_F(GridCustomFilterTest, TheTypedValueIsFilteredOnAsTyped)
{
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
        form.GridProxy()->clearAllFilters();
        ASSERT_EQ(form.Grid()->model()->rowCount(), 4);

        // The dialog, once it is open: the operator chosen, the value typed through the
        // window, OK clicked.
        QString offered;
        QString typedShown;
        bool handled = false;
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* dialog = qobject_cast<TGridCustomFilterDialog*>(QApplication::activeModalWidget());
            if (!dialog || !QTest::qWaitForWindowActive(dialog))
                return;
            poll->stop();
            poll->deleteLater();
            const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
            ASSERT_EQ(boxes.size(), 2);
            QComboBox* op = boxes[0]->isEditable() ? boxes[1] : boxes[0];
            QComboBox* value = boxes[0]->isEditable() ? boxes[0] : boxes[1];
            op->setCurrentIndex(op->findData(int(c.op)));
            for (int i = 0; i < value->count(); ++i)
                offered += value->itemText(i) + QLatin1Char('|');
            test::clickAt(value->lineEdit());
            QTest::keyClick(dialog->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            for (const QChar ch : c.typed)
                QTest::keyClick(dialog->windowHandle(), ch.toLatin1());
            typedShown = value->currentText();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            test::clickAt(buttons->button(QDialogButtonBox::Ok));
            handled = true;
        });
        QTimer::singleShot(10000, poll, &QObject::deleteLater);
        poll->start();

        form.Grid()->scrollTo(form.Grid()->model()->index(0, author));
        TSongGridHeader* header = form.Grid()->gridHeader();
        test::clickAt(header->viewport(), header->filterButtonRect(author).center());
        QPointer<TGridFilterPopup> popup = form.findChild<TGridFilterPopup*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QModelIndex custom = popup->list()->model()->index(1, 0);
        ASSERT_EQ(custom.data().toString(), QStringLiteral("(Custom...)"));
        test::clickAt(popup->list()->viewport(), popup->list()->visualRect(custom).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled && !QApplication::activeModalWidget(); }, 10000));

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
