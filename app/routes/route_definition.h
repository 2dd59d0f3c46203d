#pragma once

// One route of the navigator's table: its name, the QML page it shows, the
// binding that registers the page's controllers before the page is built,
// the initial properties handed to the page (its controllers), and the page
// transition.

#include "core/dependency_registry.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

// What a binding and a page-properties builder are given.
struct RouteContext {
    DependencyRegistry &registry;
    QString name;
    QVariant arguments;
};

struct RouteDefinition {
    enum class Transition { none, rightToLeft };
    static constexpr std::chrono::milliseconds kDefaultDuration{420};

    QString name;
    QUrl page;
    std::function<void(const RouteContext &)> binding;
    std::function<QVariantMap(const RouteContext &)> pageProperties;
    Transition transition = Transition::rightToLeft;
    std::chrono::milliseconds duration = kDefaultDuration;
};

// Route arguments carry plain values, maps, models and callbacks alike
// (QVariant::fromValue(model)); this reads one back by its type.
template<typename T>
std::optional<T> routeArgument(const QVariant &arguments)
{
    if (!arguments.isValid() || arguments.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return arguments.value<T>();
}
