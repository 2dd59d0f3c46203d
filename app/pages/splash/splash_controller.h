#pragma once

// SplashController: the splash screen's flow, from the start of the app to the
// main tab shell "/main".
//  - Consent stored: the post-consent start-up (not awaited), the cold-launch
//    event (immediate), then, when there is a network, the start-up
//    configuration (waited for at most 3 s) and, outside review, the first-run
//    guide; then every page is replaced by "/main".
//  - First start: the consent dialog. Agreed: as above. Declined: the
//    cold-launch event (kept until consent) and "/main" 500 ms later; the
//    post-consent start-up does not run.
// A step that fails is logged and the flow still goes on to "/main", so the
// splash is never left standing.
//
// Registered by the splash route's binding and deleted when the splash leaves
// the stack; a flow step that resumes after that stops there.

#include "core/dependency_registry.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <chrono>
#include <memory>

class NetworkStatus;
class NodeProbes;
class ServiceInit;

class SplashController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the splash route")
    Q_PROPERTY(QUrl appIcon READ appIcon CONSTANT)

public:
    static constexpr std::chrono::milliseconds kStartupConfigLimit{3000};
    static constexpr std::chrono::milliseconds kDeclineDelay{500};
    static inline const QString kCancelReason = QStringLiteral("启动页启动配置请求超时");

    struct Parts {
        // Told of the cold start; none: nothing is told.
        NodeProbes *probes = nullptr;
        // Whether there is a network; none: a network is taken to be there.
        NetworkStatus *network = nullptr;
        // The start-up configuration; none: it is not loaded.
        ServiceInit *init = nullptr;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit SplashController(Parts parts, QObject *parent = nullptr);
    ~SplashController() override;

    void onInit() override;
    void onClose() override;

    // The app icon the page shows.
    QUrl appIcon() const;

    // The page has been built.
    Q_INVOKABLE void pageBuilt();

private:
    QCoro::Task<> _checkLaunchInfo();
    QCoro::Task<> _agreeAndContinue();
    QCoro::Task<> _disagreeAndExit();
    QCoro::Task<bool> _loadStartupConfig();
    // Replaces every page with "/main" (unless this controller is gone).
    void _goToMain();

    Parts _parts;
    std::shared_ptr<vrel::async::TimerHandle> _configTimer;
};
