// A client process for the kill test: it opens the stores in the given
// folders, reports events and says "reported" on stdout. With consent it
// starts usage reporting against the given origin first and then waits to be
// killed; before consent it kills itself (SIGKILL) right after the reports,
// without another turn of its event loop.
//
// usage: event_kill_child <store folder> <tracker folder> <api origin> <count>
//                         <CA certificate file> consent|before-consent

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "event/event_sdk.h"
#include "my_event_tracker/my_device_info_provider.h"
#include "utils/app_settings.h"
#include "utils/device_utils.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

class ChildDeviceInfo : public MyDeviceInfoProvider {
public:
    QCoro::Task<std::optional<nlohmann::ordered_json>> getDeviceInfo() override
    {
        co_return nlohmann::ordered_json{{"os", 4}, {"deviceId", "kill-child"}};
    }
};

QCoro::Task<> run(QString trackerFolder, int count, bool consent)
{
    co_await SPUtils::init();
    EventSdk::state()->storageFolder = trackerFolder;
    EventSdk::state()->deviceInfoProvider = std::make_shared<ChildDeviceInfo>();
    co_await EventSdk::restorePendingEvents();
    if (consent) {
        co_await EventSdk::init();
        UserInfo user;
        user.uid = QStringLiteral("killed");
        co_await EventSdk::setUserInfo(user);
    }
    for (int i = 0; i < count; ++i)
        EventSdk::report(EventPair{QStringLiteral("kill_%1").arg(i), QStringLiteral("kill")});
    std::fputs(EventSdk::isInitialized() == consent ? "reported\n" : "failed\n", stdout);
    std::fflush(stdout);
    if (!consent)
        ::kill(::getpid(), SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 7)
        return 2;
    const QString storeFolder = QString::fromLocal8Bit(argv[1]);
    const QString trackerFolder = QString::fromLocal8Bit(argv[2]);
    const QString origin = QString::fromLocal8Bit(argv[3]);
    const int count = QString::fromLocal8Bit(argv[4]).toInt();
    const QString authority = QString::fromLocal8Bit(argv[5]);
    const bool consent = qstrcmp(argv[6], "consent") == 0;

    // The test's certificate authority, trusted in this process only.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(authority));
    QSslConfiguration::setDefaultConfiguration(tls);

    // What the library reaches of the services the app's composition root owns.
    AppSettings settings;
    ScopedRegistration<AppSettings> useSettings{&settings};
    ScopedRegistration<SPStore> store{
        std::make_shared<SPStore>([storeFolder] { return PreferencesStore::open(storeFolder); })};
    ScopedRegistration<DeviceIdentity> identity{std::make_shared<DeviceIdentity>()};
    // The uploads go to `origin`; a failed one switches nothing.
    struct FixedOrigin final : ServiceDomains {
        QString origin;
        QString apiBaseUrl() const override { return origin; }
        QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { co_return false; }
        QCoro::Task<> initialize() override { co_return; }
        QCoro::Task<> checkPrimaryRecovery() override { co_return; }
    } fixed;
    fixed.origin = origin;
    ScopedRegistration<ServiceDomains> domain{&fixed};

    QTimer::singleShot(0, &app, [=] { run(trackerFolder, count, consent); });
    return app.exec();
}
