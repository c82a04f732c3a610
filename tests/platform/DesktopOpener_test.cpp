// The desktop's opener as a process of its own: an opener that opens, one that starts and
// fails (no handler for the address), and none at all.
#include "platform/DesktopOpener.h"
#include "support/FakeOpener.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace tunelog;

TEST(DesktopOpenerTest, AFailureIsToldOnceWhetherTheOpenerFailsOrCannotStart)
{
    using Kind = test::FakeOpener::Kind;
    struct Case {
        const char* name;
        Kind kind;
        bool started; // what the call returns
        int told;     // how often `failed` runs
    };
    const Case cases[] = {
        {"opens", Kind::Opens, true, 0},
        {"starts and fails", Kind::Fails, true, 1},
        {"missing", Kind::Missing, false, 0},
    };
    const QUrl url(QStringLiteral("https://example.invalid/terms/eula.htm?a=b%20c"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeOpener opener(c.kind);
        ASSERT_TRUE(opener.isValid());
        int told = 0;
        EXPECT_EQ(platform::OpenWithDesktop(url, [&told] { ++told; }), c.started);
        EXPECT_EQ(told, 0) << "told before the call returned";
        if (c.kind != Kind::Missing) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !opener.opened().isEmpty(); }, 10000));
        }
        // The opener has run; its end is reported (or not) from the event loop, once.
        if (c.told > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return told >= c.told; }, 10000));
        }
        QTest::qWait(300);
        EXPECT_EQ(told, c.told);
        if (c.kind != Kind::Missing) {
            EXPECT_EQ(opener.opened(), QStringList{url.toString(QUrl::FullyEncoded)});
        }
    }
}
