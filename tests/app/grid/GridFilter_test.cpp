// The drop-down list of a column's filter: with a value for each of a quarter of a million
// songs it opens after measuring a few hundred entries (the first and the longest), not every
// one; it is as wide as its widest entry allows, starts on the value filtered by, and gives
// the entry chosen with the mouse or the keyboard.
#include "app/grid/GridFilter.h"

#include "app/TunelogTexts.h"

#include <QListView>
#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using namespace tunelog;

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

} // namespace
