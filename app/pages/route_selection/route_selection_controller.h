#pragma once

// The two line screens. Nothing in the client opens them and their lists have
// no data source: they start empty and stay so.
//
// RouteSelectionController ("/routeSelection"): the IP-ownership choice. The
// automatic card is selected from the start; a tap on it while the boost is
// connected first asks "切换线路" (on "确认" the selection runs, then the
// boost's retry: the home's power button, or the connect), otherwise the
// selection runs at once. The arguments
// `route` and `pro_route` are read and logged. Leaving the screen (back arrow
// or system back) gives {auto_selected, country, pro_country}.
//
// ProRouteController ("/proRoute"): the dedicated-line list of a membership
// level, "SVIP" unless the argument `vip_level` names one.
//
// The boost is the one its parts name (the registry's BoostSession).
// Main thread only.

#include "core/dependency_registry.h"
#include "widgets/chrome/async_action.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class BoostSession;

class RouteSelectionController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line screen's route")
    Q_PROPERTY(bool autoSelected READ autoSelected NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList routes READ routes NOTIFY listsChanged)
    Q_PROPERTY(QVariantList proRoutes READ proRoutes NOTIFY listsChanged)
    Q_PROPERTY(QUrl autoImage READ autoImage CONSTANT)
    Q_PROPERTY(QUrl selectedIcon READ selectedIcon CONSTANT)
    Q_PROPERTY(QUrl unselectedIcon READ unselectedIcon CONSTANT)
    Q_PROPERTY(AsyncAction *backGuard READ backGuard CONSTANT)

public:
    struct Parts {
        // The client's boost; none: a line change never asks to reconnect.
        BoostSession *boost = nullptr;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit RouteSelectionController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;

    bool autoSelected() const { return _autoSelected; }
    QVariantList routes() const { return _routes; }
    QVariantList proRoutes() const { return _proRoutes; }
    QUrl autoImage() const;
    QUrl selectedIcon() const;
    QUrl unselectedIcon() const;
    AsyncAction *backGuard() const { return _backGuard; }

    std::optional<int> route() const { return _route; }
    std::optional<int> proRoute() const { return _proRoute; }
    // {auto_selected, country, pro_country}; an absent choice is null.
    QVariantMap result() const;

    // A tap on the automatic card.
    Q_INVOKABLE void selectAutoRoute();

    QCoro::Task<> _handleRouteChangeWithVpnReconnect(std::function<void()> action);

signals:
    void selectionChanged();
    void listsChanged();

private:
    void _handleArguments();
    void _selectAuto();
    void _showReconnectDialog(std::function<void()> action);
    void _updateHomeController();

    Parts _parts;
    QVariant _arguments;
    bool _autoSelected = true;
    QVariant _selectedCountry = QVariant::fromValue(nullptr);    // null: none
    QVariant _selectedProCountry = QVariant::fromValue(nullptr); // null: none
    QVariantList _routes;
    QVariantList _proRoutes;
    std::optional<int> _route;
    std::optional<int> _proRoute;
    AsyncAction *_backGuard = nullptr;
};

class ProRouteController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the dedicated-line screen's route")
    Q_PROPERTY(QString vipLevel READ vipLevel NOTIFY vipLevelChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY vipLevelChanged)
    Q_PROPERTY(QVariantList routes READ routes NOTIFY routesChanged)

public:
    explicit ProRouteController(QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;

    QString vipLevel() const { return _vipLevel; }
    // The level followed by "专属独享IP选择".
    QString heading() const;
    QVariantList routes() const { return _routes; }
    // The argument `route`, taken at each build of the screen.
    QVariant route() const { return _route; }
    Q_INVOKABLE void pageBuilt();

signals:
    void vipLevelChanged();
    void routesChanged();

private:
    QVariant _arguments;
    QString _vipLevel = QStringLiteral("SVIP");
    QVariantList _routes;
    QVariant _route;
};
