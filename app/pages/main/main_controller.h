#pragma once

// MainController: the main tab shell "/main": three tabs that keep their state
// (0 home, 1 membership store, 2 profile) and the bottom bar.
//  - switchToTab(index, from): the consent gate for the store and profile
//    tabs, leaving the store, the tab's own entry work (home page view, store
//    page source and view, profile refresh), then the server popups queued for
//    the entered page.
//  - handleBack(): a back request on "/main": to the home tab from the others;
//    on the home tab the toast "再按一次退出" at most once per 3 s. Never exits.
//  - The app-lifecycle observer: a return to the foreground reports the hot
//    launch and runs the pending-payment check, the primary service-domain
//    recovery check and the line-list refresh.
//
// Membership and profile tabs are built at their first selection and kept
// afterwards (builtTabs). Registered at once by the "/main" binding; lives as
// long as the window. The click targets reach it as the registry's
// TabSwitcher. The tabs' pages and screens are the registry's MainTabPages,
// HomeScreen, StoreTab and UnreadMessages; the boost's lines its
// LineCatalogue; the popups its PopupScheduler.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "routes/navigator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

class LineCatalogue;
class NetworkStatus;
class PopupScheduler;
class Purchases;
class ServiceDomains;
class ServiceInit;

class MainController : public QObject,
                       public RegistryLifecycle,
                       public RouteBackHandler,
                       public AppLifecycleObserver,
                       public TabSwitcher {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/main\" route")
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(int lazyTabIndex READ lazyTabIndex NOTIFY lazyTabIndexChanged)
    Q_PROPERTY(bool foreground READ isForeground NOTIFY foregroundChanged)
    Q_PROPERTY(int builtTabs READ builtTabs NOTIFY builtTabsChanged)

public:
    enum Tab { home = 0, membership = kStoreTab, profile = 2 };
    static constexpr int kTabCount = 3;
    static constexpr std::chrono::milliseconds kBackWindow{3000};
    static inline const QString kBackToast = QStringLiteral("再按一次退出");

    // What the shell works with. The tabs' own controllers come and go with
    // the shell's route, so they are asked at each use; the tabs' pages and
    // the services live for the whole process. Any of them may be missing:
    // what needs it is skipped.
    struct Parts {
        const MainTabPages *tabPages = nullptr;
        Lookup<HomeScreen> homeScreen;
        Lookup<StoreTab> storeTab;
        Lookup<UnreadMessages> unreadMessages;
        ServiceInit *init = nullptr;
        PopupScheduler *popups = nullptr;
        NetworkStatus *network = nullptr;
        Purchases *purchases = nullptr;
        ServiceDomains *domains = nullptr;
        LineCatalogue *lines = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit MainController(Parts parts, QObject *parent = nullptr);
    ~MainController() override;

    int selectedIndex() const { return _selectedIndex; }
    int lazyTabIndex() const { return _lazyTabIndex; }
    bool isForeground() const { return _foreground; }
    // Bit i set: tab i has been built (and is kept).
    int builtTabs() const { return _builtTabs; }
    Q_INVOKABLE bool isTabBuilt(int index) const { return (_builtTabs & (1 << index)) != 0; }

    // {"source": the tab page, "properties": its initial properties}; the
    // shell's empty page while the tab's screen is not there.
    Q_INVOKABLE QVariantMap tabContent(int index) const;

    QCoro::Task<> switchToTab(int index, std::optional<QString> from = std::nullopt) override;
    // A tap on the bar: switchToTab(index) without a source, not awaited.
    Q_INVOKABLE void tabTapped(int index);

    void handleBack();
    // The page's visibility, as the home tab's RouteAwareWidget reports it.
    Q_INVOKABLE void onTabVisibility(bool visible);

    // Takes the back requests of the page that `page` belongs to.
    Q_INVOKABLE void attach(QQuickItem *page);
    void attachToEntry(quint64 entryId, Navigator *navigator);
    // The page has been (re)built.
    Q_INVOKABLE void pageBuilt();

    void onInit() override;
    void onClose() override;
    bool allowsPop() const override { return false; }
    void onPopRefused() override { handleBack(); }
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    // The page key of a tab's server popups.
    static QString popPageKey(int index);

signals:
    void selectedIndexChanged();
    void lazyTabIndexChanged();
    void foregroundChanged();
    void builtTabsChanged();

private:
    friend class MainControllerTestAccess;

    Parts _parts;

    QCoro::Task<> _updateLineList();
    void _reportHotLaunch();
    void _insertPop(int index);
    void _checkPaymentStatus();
    void _setSelected(int index);
    void _setForeground(bool foreground);

    int _selectedIndex = home;
    int _lazyTabIndex = home;
    int _builtTabs = 1 << home;
    bool _foreground = true;
    std::optional<qint64> _lastBackAccepted;
    QPointer<Navigator> _navigator;
};
