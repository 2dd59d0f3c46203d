// The mouse wheel and the touchpad on views that move sideways: a row and a
// pager take a vertical turn as a sideways one and leave it to the page when
// they cannot move; a carousel goes one item a notch. And every view of the
// application that moves sideways has the wheel.

#include "support/async_support.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

void qml_register_types_Vrel();

namespace {

// A page that scrolls down, holding a row of 100-wide cells, a pager of
// whole-width pages and a carousel, each 300 wide.
const char *const kPage = R"(
import QtQuick
import Vrel
Flickable {
    id: page
    property int rowCells: 10
    width: 300
    height: 400
    contentHeight: 2000
    ListView {
        objectName: "row"
        width: 300
        height: 100
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        model: page.rowCells
        delegate: Rectangle { width: 100; height: 100; color: "teal" }
        WheelScroll {}
    }
    ListView {
        objectName: "pager"
        y: 110
        width: 300
        height: 100
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: 4
        delegate: Rectangle { width: 300; height: 100; color: "olive" }
        WheelScroll {}
    }
    PathView {
        objectName: "carousel"
        y: 220
        width: 300
        height: 100
        model: 4
        snapMode: PathView.SnapOneItem
        highlightRangeMode: PathView.StrictlyEnforceRange
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightMoveDuration: 50
        path: Path {
            startX: -450; startY: 50
            PathLine { x: 750; y: 50 }
        }
        delegate: Rectangle { width: 300; height: 100; color: "navy" }
        WheelScroll {}
    }
}
)";

class WheelScrollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(300, 400);
    }

    QQuickItem *show(int rowCells)
    {
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl());
        page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"rowCells", rowCells}})));
        EXPECT_TRUE(page) << component.errorString().toStdString();
        if (!page)
            return nullptr;
        page->setParentItem(window.contentItem());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        pump();
        return page.get();
    }

    QQuickItem *named(const char *name) { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); }

    // One wheel event over the middle of `over`: angle units, or a
    // touchpad's pixels with the angle they stand for.
    void send(QQuickItem *over, QPoint angle, QPoint pixels, Qt::ScrollPhase phase)
    {
        const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
        QWheelEvent wheel(at, window.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false,
                          phase == Qt::NoScrollPhase ? Qt::MouseEventNotSynthesized
                                                     : Qt::MouseEventSynthesizedBySystem);
        // A list works out a turn's speed from the events' times.
        stamp += phase == Qt::NoScrollPhase ? 500 : 16;
        wheel.setTimestamp(stamp);
        QGuiApplication::sendEvent(&window, &wheel);
    }

    // A notch of a wheel, and then what moved has settled.
    void turn(QQuickItem *over, QPoint angle)
    {
        send(over, angle, {}, Qt::NoScrollPhase);
        settle();
    }

    // A touchpad's gesture: fingers down, `moves` of `pixels` each, lifted.
    void swipe(QQuickItem *over, QPoint pixels, int moves)
    {
        send(over, {}, {}, Qt::ScrollBegin);
        for (int i = 0; i < moves; ++i)
            send(over, pixels, pixels, Qt::ScrollUpdate);
        send(over, {}, {}, Qt::ScrollEnd);
        settle();
    }

    // Gives what a turn moves its first frames, then waits until it stops.
    void settle()
    {
        spin(100);
        for (QQuickItem *view : {named("row"), named("pager"), named("carousel"), page.get()}) {
            EXPECT_TRUE(waitUntil([&] {
                return !view->property("moving").toBool() && !view->property("flicking").toBool();
            })) << view->objectName().toStdString();
        }
        pump();
    }

    static qreal x(QQuickItem *view) { return view->property("contentX").toReal(); }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
    ulong stamp = 0;
};

} // namespace

TEST_F(WheelScrollTest, ARowTakesAVerticalTurnWhileItCanMove)
{
    struct Case {
        const char *name;
        int cells;
        // Where the row starts.
        qreal startX;
        // A notch, or a touchpad's three moves of that many pixels.
        QPoint turn;
        bool touchpad;
        bool rowMoves;
        bool pageMoves;
    };
    const QPoint down(0, -120);
    const std::vector<Case> cases = {
        {"a notch down moves the row on", 10, 0, down, false, true, false},
        {"a notch down at its end goes to the page", 10, 700, down, false, false, true},
        {"a row that fits leaves the turn to the page", 3, 0, down, false, false, true},
        {"a sideways notch moves the row as ever", 10, 0, QPoint(-120, 0), false, true, false},
        {"a touchpad's move up the pad moves the row", 10, 0, QPoint(0, -40), true, true, false},
        {"a touchpad's sideways move moves the row as ever", 10, 0, QPoint(-40, 0), true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(show(c.cells), nullptr);
        QQuickItem *row = named("row");
        row->setProperty("contentX", c.startX);
        pump();
        if (c.touchpad)
            swipe(row, c.turn, 3);
        else
            turn(row, c.turn);
        EXPECT_EQ(x(row) > c.startX, c.rowMoves) << x(row);
        EXPECT_GE(x(row), c.startX) << "never backwards past its start";
        EXPECT_EQ(page->property("contentY").toReal() > 0, c.pageMoves);
    }
}

TEST_F(WheelScrollTest, APagerAndACarouselGoOneItemANotch)
{
    ASSERT_NE(show(10), nullptr);
    QQuickItem *pager = named("pager");
    turn(pager, QPoint(0, -120));
    EXPECT_EQ(pager->property("currentIndex").toInt(), 1);
    EXPECT_DOUBLE_EQ(x(pager), 300);
    turn(pager, QPoint(0, 120));
    EXPECT_EQ(pager->property("currentIndex").toInt(), 0);

    QQuickItem *carousel = named("carousel");
    turn(carousel, QPoint(0, -120));
    EXPECT_EQ(carousel->property("currentIndex").toInt(), 1);
    turn(carousel, QPoint(0, 120));
    turn(carousel, QPoint(0, 120));
    EXPECT_EQ(carousel->property("currentIndex").toInt(), 3) << "round the end";
    // A touchpad: one step each 120 pixels, whichever way it moves most.
    swipe(carousel, QPoint(-50, 10), 2);
    EXPECT_EQ(carousel->property("currentIndex").toInt(), 3);
    swipe(carousel, QPoint(-50, 10), 3);
    EXPECT_EQ(carousel->property("currentIndex").toInt(), 0);
    EXPECT_EQ(page->property("contentY").toReal(), 0) << "the page stayed";
}

// Every view of the application that moves sideways (a horizontal list, a
// carousel, a sideways flickable) takes the wheel: its file declares a
// WheelScroll for each of them.
TEST(WheelScroll, EverySidewaysViewOfTheApplicationHasTheWheel)
{
    static const QRegularExpression sideways(QStringLiteral(
        R"(orientation:\s*ListView\.Horizontal|\bPathView\s*\{|flickableDirection:\s*Flickable\.HorizontalFlick)"));
    static const QRegularExpression wheel(QStringLiteral(R"(\bWheelScroll\s*\{)"));
    int files = 0;
    int views = 0;
    QStringList missing;
    QDirIterator it(QStringLiteral(":/Vrel"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        const qsizetype moving = text.count(sideways);
        views += int(moving);
        if (text.count(wheel) < moving)
            missing << file.fileName();
    }
    EXPECT_GT(files, 100);
    EXPECT_GE(views, 5);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// A ScrollView keeps every wheel turn, also while its content fits or is at
// its end, so the page under it would not move under the pointer: the
// application's text boxes scroll in a Flickable of their own instead.
TEST(WheelScroll, NoViewOfTheApplicationKeepsTheWheelFromItsPage)
{
    static const QRegularExpression keeper(QStringLiteral(R"(\bScrollView\s*\{)"));
    QStringList found;
    QDirIterator it(QStringLiteral(":/Vrel"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        if (QString::fromUtf8(file.readAll()).contains(keeper))
            found << file.fileName();
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}
