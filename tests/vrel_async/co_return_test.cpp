// What `co_return x;` does to `x` with the QCoro task this tree builds with:
// the task stores the value through `return_value(U &&)`, which moves from
// whatever it is handed, so an object the coroutine does not own (a data
// member, a variable captured by reference, one captured by value in a
// mutable lambda) is empty after the first call. A coroutine hands out a copy
// (scripts/check-co-return.py refuses the rest); these cases show both.

#include "support/async_support.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Fixture {
    QString channel = QStringLiteral("2001");

    QCoro::Task<QString> member() { co_return channel; }
    QCoro::Task<QString> memberCopy() { co_return QString(channel); }
    QCoro::Task<QString> memberConst() const { co_return channel; }
    std::function<QCoro::Task<QString>()> thisLambda()
    {
        return [this]() -> QCoro::Task<QString> { co_return channel; };
    }
};

struct Case {
    const char *what;
    // Makes the coroutine over the fixture and the local `shared`.
    std::function<std::function<QCoro::Task<QString>()>(Fixture &, QString &shared)> make;
    // What the fixture's channel or `shared` holds after two calls.
    std::function<QString(const Fixture &, const QString &shared)> source;
};

QString ofFixture(const Fixture &fixture, const QString &)
{
    return fixture.channel;
}

QString ofShared(const Fixture &, const QString &shared)
{
    return shared;
}

TEST(CoReturnOfANamedObject, MovesFromAnObjectTheCoroutineDoesNotOwn)
{
    const Case cases[] = {
        {"a data member", [](Fixture &f, QString &) { return [&f] { return f.member(); }; }, ofFixture},
        {"a data member in a [this] lambda", [](Fixture &f, QString &) { return f.thisLambda(); }, ofFixture},
        {"a capture by [&]",
         [](Fixture &, QString &shared) { return [&]() -> QCoro::Task<QString> { co_return shared; }; }, ofShared},
        {"a capture by reference",
         [](Fixture &, QString &shared) { return [&shared]() -> QCoro::Task<QString> { co_return shared; }; },
         ofShared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        QString shared = QStringLiteral("2001");
        const auto coroutine = c.make(fixture, shared);
        EXPECT_EQ(runSync(coroutine()), QStringLiteral("2001"));
        EXPECT_EQ(runSync(coroutine()), QString());
        EXPECT_EQ(c.source(fixture, shared), QString());
    }
}

TEST(CoReturnOfANamedObject, MovesACaptureByValueOfAMutableLambdaOnce)
{
    // (A copy of a const variable would be const in the lambda too.)
    QString shared = QStringLiteral("2001");
    auto coroutine = [shared]() mutable -> QCoro::Task<QString> { co_return shared; };
    EXPECT_EQ(runSync(coroutine()), QStringLiteral("2001"));
    EXPECT_EQ(runSync(coroutine()), QString());
}

TEST(CoReturnOfANamedObject, LeavesACopyAndAConstObjectAsTheyWere)
{
    const Case cases[] = {
        {"an explicit copy", [](Fixture &f, QString &) { return [&f] { return f.memberCopy(); }; }, ofFixture},
        {"a const member function", [](Fixture &f, QString &) { return [&f] { return f.memberConst(); }; }, ofFixture},
        {"a local copy",
         [](Fixture &, QString &shared) {
             return [&]() -> QCoro::Task<QString> {
                 QString copy = shared;
                 co_return copy;
             };
         },
         ofShared},
        {"a capture by value",
         [](Fixture &, QString &shared) { return [shared]() -> QCoro::Task<QString> { co_return shared; }; }, ofShared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        QString shared = QStringLiteral("2001");
        const auto coroutine = c.make(fixture, shared);
        EXPECT_EQ(runSync(coroutine()), QStringLiteral("2001"));
        EXPECT_EQ(runSync(coroutine()), QStringLiteral("2001"));
        EXPECT_EQ(c.source(fixture, shared), QStringLiteral("2001"));
    }
}

} // namespace
