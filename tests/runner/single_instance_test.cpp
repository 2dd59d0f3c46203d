// The single-instance guard within one process: a second guard on the same
// folder stands for a later start of the program.
#include "single_instance.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

const SingleInstance::Limits kShortLimits{300ms, 10ms};

TEST(SingleInstance, ALaterStartReachesTheRunningOneWhichBringsItsWindowForward)
{
    QTemporaryDir folder;
    SingleInstance running(folder.path(), kShortLimits);
    ASSERT_EQ(running.claim(), SingleInstance::Start::First);
    int asked = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++asked; });

    // The later start waits for its answer while the running one serves its event loop.
    auto later = std::async(std::launch::async, [&] {
        SingleInstance guard(folder.path(), {5000ms, 10ms});
        return guard.claim();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.wait_for(0s) == std::future_status::ready; }, 10000));
    EXPECT_EQ(later.get(), SingleInstance::Start::Forwarded);
    EXPECT_EQ(asked, 1);
}

TEST(SingleInstance, ARunningOneThatDoesNotAnswerEndsTheLaterStartWithinItsLimit)
{
    struct Case {
        const char *name;
        bool listening;
    };
    // Busy: it listens but its event loop does not run while the later start
    // waits on this same thread. Ending: it has stopped listening and keeps its
    // lock through its clean-up.
    for (const Case c : {Case{"busy", true}, Case{"ending", false}}) {
        QTemporaryDir folder;
        SingleInstance running(folder.path(), kShortLimits);
        ASSERT_EQ(running.claim(), SingleInstance::Start::First);
        if (!c.listening)
            running.stopListening();
        SingleInstance later(folder.path(), kShortLimits);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(later.claim(), SingleInstance::Start::NoAnswer) << c.name;
        EXPECT_LT(clock.elapsed(), 3000) << c.name;
    }
}

TEST(SingleInstance, TheLockGoesWithTheRunningOne)
{
    QTemporaryDir folder;
    {
        SingleInstance running(folder.path(), kShortLimits);
        ASSERT_EQ(running.claim(), SingleInstance::Start::First);
    }
    SingleInstance next(folder.path(), kShortLimits);
    EXPECT_EQ(next.claim(), SingleInstance::Start::First);
}

TEST(SingleInstance, WithoutAFolderEveryStartRuns)
{
    SingleInstance first{QString()};
    SingleInstance second{QString()};
    EXPECT_EQ(first.claim(), SingleInstance::Start::First);
    EXPECT_EQ(second.claim(), SingleInstance::Start::First);
}

} // namespace
