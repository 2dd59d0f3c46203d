#pragma once

// Helpers of the route and view tests: controllers that record their lifetime, a
// navigator observer that records its calls, a capture of Qt warnings, and
// the clean-up of the process-wide navigator and overlay between tests.

#include "common/dialog/overlay_service.h"
#include "core/dependency_registry.h"
#include "routes/navigator.h"
#include "support/async_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Everything the recording controllers and observers saw, in order.
inline QStringList &events()
{
    static QStringList list;
    return list;
}

// Runs the deletions queued with deleteLater().
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template<int N>
class Recorded : public QObject, public RegistryLifecycle {
public:
    Recorded() { events().append(QStringLiteral("new %1").arg(N)); }
    ~Recorded() override { events().append(QStringLiteral("delete %1").arg(N)); }
    void onInit() override { events().append(QStringLiteral("init %1").arg(N)); }
    void onClose() override { events().append(QStringLiteral("close %1").arg(N)); }
};

using ControllerA = Recorded<1>;
using ControllerB = Recorded<2>;
using ControllerC = Recorded<3>;
using ControllerD = Recorded<4>;

class RecordingObserver : public NavigatorObserver {
public:
    QStringList calls;

    static QString name(const std::optional<RouteRef> &route) { return route ? route->name : QStringLiteral("-"); }
    void didPush(const RouteRef &route, const std::optional<RouteRef> &) override
    {
        calls.append(QStringLiteral("push ") + route.name);
    }
    void didPop(const RouteRef &route, const std::optional<RouteRef> &) override
    {
        calls.append(QStringLiteral("pop ") + route.name);
    }
    void didRemove(const RouteRef &route, const std::optional<RouteRef> &) override
    {
        calls.append(QStringLiteral("remove ") + route.name);
    }
    void didReplace(const std::optional<RouteRef> &newRoute, const std::optional<RouteRef> &oldRoute) override
    {
        calls.append(QStringLiteral("replace ") + name(oldRoute) + QStringLiteral(" by ") + name(newRoute));
    }
};

// Collects warnings and errors while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        warnings().clear();
        _previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(_previous); }
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }
    static std::string text() { return warnings().join(QLatin1Char('\n')).toStdString(); }
    // The warnings without the image reader's misses of pictures that are
    // installed beside the program (and so absent in tests).
    static QStringList unexpected()
    {
        QStringList left;
        for (const QString &warning : warnings()) {
            if (!warning.contains(QStringLiteral("Cannot open: file:")))
                left.append(warning);
        }
        return left;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings().append(message);
    }
    QtMessageHandler _previous;
};

// Leaves the process-wide navigator and overlay empty when the scope ends.
struct ShellReset {
    ShellReset() { clean(); }
    ~ShellReset() { clean(); }
    static void clean()
    {
        OverlayService::instance().clear();
        Navigator::instance().reset();
        flushDeletes();
    }
};

// A route whose page is `page` (may be empty when no view draws it).
inline RouteDefinition plainRoute(const QString &name, std::function<void(const RouteContext &)> binding = {},
                                  QUrl page = {})
{
    RouteDefinition route;
    route.name = name;
    route.page = std::move(page);
    route.binding = std::move(binding);
    return route;
}
