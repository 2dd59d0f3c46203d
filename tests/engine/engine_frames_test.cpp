#include "engine/engine.h"
#include "engine/engine_project.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Waits for the window's next frame; false when none comes.
bool nextFrame(QQuickWindow &window)
{
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.update();
    return swapped.wait(5000);
}

TEST(EngineFrames, PostFrameWorkWaitsForAFrameWithTheApplicationsContent)
{
    QQuickWindow window;
    window.resize(120, 80);
    QQuickItem view;
    view.setParentItem(window.contentItem());
    vrel::engine::Engine engine(vrel::engine::EngineProject(QStringLiteral("/nonexistent")), &view);

    int runs = 0;
    engine.addPostFrameCallback([&runs] { ++runs; });
    engine.addPostFrameCallback([&runs] { runs += 10; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The bare window draws, but nothing of the application is in it yet.
    ASSERT_TRUE(nextFrame(window));
    ASSERT_TRUE(nextFrame(window));
    EXPECT_EQ(runs, 0);

    QQuickItem content;
    content.setSize(QSizeF(10, 10));
    content.setParentItem(&view);
    ASSERT_TRUE(nextFrame(window));
    EXPECT_EQ(runs, 11);
    // Each callback runs once; later work waits for the frame after it.
    ASSERT_TRUE(nextFrame(window));
    EXPECT_EQ(runs, 11);
    engine.addPostFrameCallback([&runs] { runs += 100; });
    ASSERT_TRUE(nextFrame(window));
    EXPECT_EQ(runs, 111);
}

} // namespace
