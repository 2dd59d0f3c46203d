#pragma once

// Pages drawn offscreen for the view tests: reading what an item tree shows,
// and a 375×812 window that builds a route's page as the route table does.

#include "core/dependency_registry.h"
#include "routes/navigator.h"
#include "support/async_support.h"
#include "utils/ui_adapter.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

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

// Whether an input field takes its box from near the box's left edge to at
// least half its width, so that a tap on the box's text area reaches it.
inline bool spansItsBox(QQuickItem *field, qreal inset = 24)
{
    return field != nullptr && field->parentItem() != nullptr && field->x() <= inset &&
           field->width() >= field->parentItem()->width() / 2;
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

// A window that shows the page of the route on top of the navigation stack,
// built with the route's page properties.
class RoutePageWindow {
public:
    RoutePageWindow()
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
    }
    ~RoutePageWindow()
    {
        pages.clear();
        UIAdapter::instance().attach(nullptr);
    }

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

    QQmlEngine engine;
    QQuickWindow window;
    std::vector<std::unique_ptr<QQuickItem>> pages;
};

} // namespace page_views
