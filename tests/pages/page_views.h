#pragma once

// Pages drawn offscreen for the view tests: reading what an item tree shows,
// and a 375×812 window that builds a route's page as the route table does.

#include "core/dependency_registry.h"
#include "routes/navigator.h"
#include "support/async_support.h"
#include "utils/ui_adapter.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

void qml_register_types_Vrel();

namespace page_views {

// The texts of the visible items, in tree order (a faded-out item counts as hidden).
inline QStringList shownTexts(QQuickItem *item)
{
    QStringList out;
    if (!item->isVisible() || item->opacity() == 0)
        return out;
    if (item->metaObject()->indexOfProperty("text") >= 0 && !item->property("text").toString().isEmpty())
        out.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        out.append(shownTexts(child));
    return out;
}

// The item and every item above it are visible.
inline bool shown(QQuickItem *item)
{
    for (QQuickItem *at = item; at != nullptr; at = at->parentItem()) {
        if (!at->isVisible())
            return false;
    }
    return item != nullptr;
}

// The first item of that object name through the item tree (list rows are
// not QObject children, so findChild does not reach them).
inline QQuickItem *part(QQuickItem *root, const QString &name)
{
    if (root == nullptr || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = part(child, name))
            return found;
    }
    return nullptr;
}

// The first shown item of that object name (several rows may carry the name,
// some of them hidden).
inline QQuickItem *shownPart(QQuickItem *root, const QString &name)
{
    if (root == nullptr || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = shownPart(child, name))
            return found;
    }
    return nullptr;
}

// Whether an input field takes its box from near the box's left edge to at
// least half its width, so that a tap on the box's text area reaches it.
inline bool spansItsBox(QQuickItem *field, qreal inset = 24)
{
    return field != nullptr && field->parentItem() != nullptr && field->x() <= inset &&
           field->width() >= field->parentItem()->width() / 2;
}

// Lets `window` lay out what changed since its last frame: a positioner or a
// list places new items only then, and until it has they all sit at its
// origin, one over the other, where a click would reach every one of them.
inline void laidOut(QQuickWindow *window)
{
    if (window != nullptr) {
        EXPECT_TRUE(QQuickTest::qWaitForPolish(window)) << "the window was not laid out";
    }
}

// The point in the middle of `item`, in the window's terms, once the window
// has laid it out.
inline QPoint middleOf(QQuickItem *item)
{
    laidOut(item->window());
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Turns the mouse wheel at `at` (in the window's terms) by `angle` (120 a
// notch; negative turns down), then waits until `settled` holds.
inline void turnWheelAt(QQuickWindow &window, QPointF at, QPoint angle, const std::function<bool()> &settled)
{
    // A list works out a turn's speed from the events' times.
    static ulong stamp = 0;
    stamp += 500;
    QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    wheel.setTimestamp(stamp);
    QGuiApplication::sendEvent(&window, &wheel);
    EXPECT_TRUE(waitUntil(settled));
    pump();
}

// Turns the mouse wheel over the middle of `over`.
inline void turnWheel(QQuickWindow &window, QQuickItem *over, QPoint angle, const std::function<bool()> &settled)
{
    turnWheelAt(window, over->mapToScene(QPointF(over->width() / 2, over->height() / 2)), angle, settled);
}

// Drags the mouse from `from` by `by` (in the window's terms), in small
// steps as a hand would, and lets go there.
inline void dragMouse(QQuickWindow &window, QPoint from, QPoint by)
{
    constexpr int kSteps = 10;
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(&window, from + by * step / kSteps);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, from + by);
    pump();
}

// Whether a Flickable (a list) is still moving.
inline bool moving(QQuickItem *flickable)
{
    return flickable->property("moving").toBool();
}

// The loading view `loadingView` of a drawn page forced into each of its
// covering layers (loading, failed, empty), shown. A click on the middle of
// each of `controls` (the page's own controls, hidden under the layer) is
// to change nothing that `observe` reads. Gives "<layer>: <control>" for
// each click that did, and for each control that is not shown; the page's
// state is read again after each click.
inline QStringList clicksThroughCover(QQuickWindow &window, QQuickItem *page, QQuickItem *loadingView,
                                      const QStringList &controls, const std::function<QString()> &observe)
{
    QStringList leaks;
    if (loadingView == nullptr)
        return {QStringLiteral("no loading view")};
    const std::pair<const char *, int> layers[] = {{"loading", 1}, {"failed", 2}, {"empty", 4}};
    for (const auto &[layer, state] : layers) {
        loadingView->setProperty("visible", true);
        loadingView->setProperty("loadingState", state);
        pump();
        QQuickItem *retry = part(loadingView, QStringLiteral("loadingRetry"));
        for (const QString &name : controls) {
            QQuickItem *control = shownPart(page, name);
            if (control == nullptr) {
                leaks << QString::fromLatin1(layer) + QStringLiteral(": no ") + name;
                continue;
            }
            const QPoint at = middleOf(control);
            // The layer's own button is not the page's.
            if (retry != nullptr && shown(retry) && QRectF(retry->mapToScene(QPointF()), retry->size()).contains(at)) {
                leaks << QString::fromLatin1(layer) + QStringLiteral(": under the retry button ") + name;
                continue;
            }
            const QString before = observe();
            QTest::mouseClick(&window, Qt::LeftButton, {}, at);
            pump();
            if (observe() != before)
                leaks << QString::fromLatin1(layer) + QStringLiteral(": ") + name;
        }
    }
    return leaks;
}

// The names of `controls` whose click (on their middle) changes nothing that
// `observe` reads.
inline QStringList controlsThatDoNotReact(QQuickWindow &window, QQuickItem *page, const QStringList &controls,
                                          const std::function<QString()> &observe)
{
    QStringList deaf;
    for (const QString &name : controls) {
        QQuickItem *control = shownPart(page, name);
        const QString before = observe();
        if (control != nullptr) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, middleOf(control));
            pump();
        }
        if (control == nullptr || observe() == before)
            deaf << name;
    }
    return deaf;
}

// Saves what `window` shows as <name>.png under $VREL_TEST_SHOTS when that is
// set, for a look at the drawn page.
inline void keepShot(QQuickWindow &window, const QString &name)
{
    const QImage shot = window.grabWindow();
    EXPECT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("VREL_TEST_SHOTS");
    if (!folder.isEmpty())
        shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Puts `page` into `window` at the design's size and shows it; false when
// there is no page (its component's error is the test's failure).
inline bool showInWindow(QQuickWindow &window, QQuickItem *page, const QQmlComponent &component)
{
    EXPECT_TRUE(page) << component.errorString().toStdString();
    if (page == nullptr)
        return false;
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(375, 812));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    pump();
    return true;
}

// Builds the page of `url` with `properties` into `page` and shows it in
// `window`; null when it cannot be built.
inline QQuickItem *buildAndShow(QQmlEngine &engine, QQuickWindow &window, std::unique_ptr<QQuickItem> &page,
                                const QUrl &url, const QVariantMap &properties)
{
    QQmlComponent component(&engine, url);
    page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    return showInWindow(window, page.get(), component) ? page.get() : nullptr;
}

// An offscreen window of the phone's size with the application's QML types,
// attached to the screen adapter while it lives.
class PhoneWindow {
public:
    PhoneWindow()
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
    }
    ~PhoneWindow() { UIAdapter::instance().attach(nullptr); }
    PhoneWindow(const PhoneWindow &) = delete;
    PhoneWindow &operator=(const PhoneWindow &) = delete;

    QQmlEngine engine;
    QQuickWindow window;
};

// A window that shows the page of the route on top of the navigation stack,
// built with the route's page properties.
class RoutePageWindow : public PhoneWindow {
public:
    ~RoutePageWindow() { pages.clear(); }

    // Pushes `route` and builds its page (the previous page goes).
    QQuickItem *open(const QString &route, const QVariant &arguments = {})
    {
        pages.clear();
        jump2Page(route, arguments);
        pump();
        return showTop();
    }

    // Builds the page of the route now on top.
    QQuickItem *showTop()
    {
        const Navigator::Entry &entry = Navigator::instance().entries().back();
        const RouteContext context{DependencyRegistry::instance(), entry.name, entry.arguments};
        QQmlComponent component(&engine, entry.route->page);
        const QVariantMap properties =
            entry.route->pageProperties ? entry.route->pageProperties(context) : QVariantMap();
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!showInWindow(window, page.get(), component))
            return nullptr;
        pages.push_back(std::move(page));
        return pages.back().get();
    }

    bool rendered() { return !window.grabWindow().isNull(); }

    std::vector<std::unique_ptr<QQuickItem>> pages;
};

} // namespace page_views
