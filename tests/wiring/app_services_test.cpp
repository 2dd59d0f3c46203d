// The composition root's start-up part: stage 1 restores the queued events and
// registers the user state store with the stored user, events reported through
// the registry reach the gate, and the device report maps carry the current
// user and proxy mode. All of it goes with the composition root: every
// service it owns is found by its type while it lives and none after, each
// ends before the ones built before it and after its own registration, and
// the pages and what the start-up put into the registry go with it. The QR
// dialog's browser gets the hosted pages.

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "common/toast_utils.h"
#include "core/seams/dialog_bodies.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_init.h"
#include "core/seams/startup.h"
#include "core/seams/support_pages.h"
#include "desktop/tray_manager.h"
#include "desktop/tray_service.h"
#include "desktop/window_controller.h"
#include "desktop/window_facility.h"
#include "event/event_sdk.h"
#include "features_shared/activity/app_activity_service.h"
#include "features_shared/browser/browser_profile.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/popup/app_pop_service.h"
#include "features_shared/popup/pop_handler_mixin.h"
#include "features_shared/update/app_update_server.h"
#include "jump/jump_utils.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "network/http_utils_no_encrypt.h"
#include "network/ketra_owner/localization.h"
#include "network/service_domain_manager.h"
#include "pages/qr_code/qr_code_dialog_controller.h"
#include "pages/user_support.h"
#include "routes/navigator.h"
#include "service/init_service.h"
#include "support/test_settings.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/encrypt_utils.h"
#include "utils/json_reader.h"
#include "utils/ui_adapter.h"
#include "vpn/boost_session.h"
#include "vpn/network_diagnosis.h"
#include "widgets/chrome/app_font.h"
#include "widgets/media/common_picker.h"
#include "widgets/media/desktop_file_picker.h"
#include "wiring/app_services.h"
#include "wiring/startup_sequence.h"

#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Values are seeded before the root exists: a stored user with uid stored-7, one queued event and
// a stored value of 1 under a key that carries that uid. The inner scope then checks that stage 1
// fills the already registered user, keeps the queued event ahead of new ones and puts uid and
// boostMode into the report; the checks after the scope show all of it gone with the root.
TEST(AppServicesTest, StageOneBringsBackTheQueueAndTheStoredUser)
{
    ScopedStore store{memoryStore()};
    ScopedIdentity identity(std::make_shared<DeviceIdentity>());
    ScopedEventSdk sdk;
    runSync(SPUtils::setString(QStringLiteral("user_info"), QStringLiteral(R"({"uid":"stored-7","tourist":0})")));
    ASSERT_TRUE(
        SPUtils::appendRecord(QLatin1String(EventSdk::kPendingEventsKey), QStringLiteral(R"({"name":"queued"})")));
    runSync(SPUtils::setInt(QStringLiteral("current_model_stored-7"), 1));

    {
        AppServices services;
        // The stored user is in the test's store, not in the app's own.
        ScopedRegistration<SPStore> storedUser{store.get()};
        // The store is the root's from the start; the stored user comes at
        // stage 1.
        auto *user = DependencyRegistry::instance().find<UserManager>();
        ASSERT_NE(user, nullptr);
        // The UserManager is registered from the start but holds no uid until stage 1 has run.
        EXPECT_EQ(user->uid(), QString());
        runSync(services.startup().initBeforeAgreement());

        // Stage 1 fills the existing object: the pointer found before it is still the one
        // registered.
        EXPECT_EQ(DependencyRegistry::instance().find<UserManager>(), user);
        EXPECT_EQ(user->uid(), QStringLiteral("stored-7"));
        // The same object is also found as UserSession, under a second type.
        EXPECT_EQ(DependencyRegistry::instance().find<UserSession>(), user);
        // Reported through the registry, not on the SDK directly; the pending list then holds the
        // restored event first and this one second.
        reportEvent(EventPair{QStringLiteral("from_api"), QStringLiteral("接口")});
        std::vector<QString> keys;
        for (const auto &event : EventSdk::pendingEvents())
            keys.push_back(event.key);
        EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("queued"), QStringLiteral("from_api")}));

        auto report = vrel::json::parse(runSync(DeviceUtils::getBoostReportInfo()));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ((*report)["uid"], "stored-7");
        EXPECT_EQ((*report)["boostMode"], 1);
    }
    EXPECT_EQ(DependencyRegistry::instance().find<EventReporter>(), nullptr);
    EXPECT_EQ(DependencyRegistry::instance().find<UserSession>(), nullptr);
    auto report = vrel::json::parse(runSync(DeviceUtils::getBoostReportInfo()));
    ASSERT_TRUE(report.has_value());
    // Without a user the uid is the string "null", while boostMode is a JSON null; the two absent
    // values take different forms.
    EXPECT_EQ((*report)["uid"], "null");
    EXPECT_EQ((*report)["boostMode"], nullptr);
}

namespace {

// The settings file of the composition roots made while this lives.
class ScopedSettingsFile {
public:
    // The variable's earlier state is read in the initializer list, before the constructor body
    // overwrites it, so the destructor can put it back.
    explicit ScopedSettingsFile(const QByteArray &json)
        : _hadPrevious(qEnvironmentVariableIsSet("VREL_SETTINGS_FILE")), _previous(qgetenv("VREL_SETTINGS_FILE"))
    {
        // The file lives in _dir, a QTemporaryDir, and goes with it.
        const QString path = _dir.filePath(QStringLiteral("settings.json"));
        writeTestSettings(path, nlohmann::ordered_json::parse(json.toStdString()));
        qputenv("VREL_SETTINGS_FILE", path.toUtf8());
    }
    ~ScopedSettingsFile()
    {
        // Unset and set-but-empty are told apart, so a variable that was never set is removed
        // again rather than left empty.
        if (_hadPrevious)
            qputenv("VREL_SETTINGS_FILE", _previous);
        else
            qunsetenv("VREL_SETTINGS_FILE");
    }
    // A copy would restore or unset the variable a second time when it ends.
    ScopedSettingsFile(const ScopedSettingsFile &) = delete;
    ScopedSettingsFile &operator=(const ScopedSettingsFile &) = delete;

private:
    QTemporaryDir _dir;
    bool _hadPrevious;
    QByteArray _previous;
};

} // namespace

// The store and the device identity are made with the keys of the settings
// the composition root loaded, not the compiled ones.
TEST(AppServicesTest, TheStoreAndTheIdentityUseTheKeysOfItsSettings)
{
    const QString tokenKey = QStringLiteral("0123456789abcdef");
    const QString deviceKey = QStringLiteral("owner-test-device-key");
    ScopedSettingsFile file(R"({"store.tokenKey": "0123456789abcdef", "device.idKey": "owner-test-device-key"})");
    AppServices app;
    // Confirms the root loaded this file before the store and the identity are checked.
    ASSERT_EQ(app.settings().tokenKey(), tokenKey);

    SPStore &store = DependencyRegistry::instance().required<SPStore>();
    store.setMemoryOnly();
    ASSERT_TRUE(runSync(store.setString(QStringLiteral("token"), QStringLiteral("secret"), true)));
    const QString stored = store.getString(QStringLiteral("token"));
    const QLatin1String prefix(SPUtils::kEncryptedPrefix);
    ASSERT_TRUE(stored.startsWith(prefix)) << stored.toStdString();
    // Only the settings' token key turns the text after the prefix back into the stored value; the
    // store's default key does not, which shows which key was used.
    EXPECT_EQ(EncryptUtils::tryDecryptData(stored.mid(prefix.size()), tokenKey), QStringLiteral("secret"));
    EXPECT_NE(EncryptUtils::tryDecryptData(stored.mid(prefix.size()), SPStore::defaultEncryptionKey()),
              QStringLiteral("secret"));

    // With no machine id there is no platform id to compare, so the rest is skipped.
    if (QSysInfo::machineUniqueId().isEmpty())
        GTEST_SKIP() << "no machine id on this host";
    // The agreement flag is stored before the id is requested. The id must match the platform id
    // made with the settings' device key and differ from the one made without it.
    ASSERT_TRUE(runSync(store.setBool(kAgreementKey, true)));
    const QString id = runSync(DeviceUtils::getDeviceId());
    EXPECT_EQ(id, DeviceIdentity::cleanPlatformId(DevicePlatform::system(deviceKey)->uniqueDeviceId()));
    EXPECT_NE(id, DeviceIdentity::cleanPlatformId(DevicePlatform::system()->uniqueDeviceId()));
}

// The inspector starts with debug mode and showOnRelease off. Urdu settings stored under
// ketra_settings_owner switch the texts to right-to-left only once getSettings is called; the
// package's copy neither shares the object nor follows later text changes.
TEST(AppServicesTest, TheRequestInspectorRecordsNothingAndItsSettingsSwitchItsTexts)
{
    AppServices app;
    DependencyRegistry::instance().required<SPStore>().setMemoryOnly();
    auto &inspector = DependencyRegistry::instance().required<ketra_owner::SharedPreferencesManager>();
    auto &texts = DependencyRegistry::instance().required<ketra_owner::Localization>();
    EXPECT_FALSE(inspector.switches().isDebugMode);
    EXPECT_FALSE(inspector.switches().showOnRelease);

    // Only the language differs from the default settings.
    const auto urdu = ketra_owner::Settings::defaultObject().copyWith({}, {}, {}, ketra_owner::Language::urdu);
    ASSERT_TRUE(runSync(
        SPUtils::setString(QStringLiteral("ketra_settings_owner"), QString::fromStdString(urdu.toJson().dump()))));
    EXPECT_FALSE(texts.rightToLeft());
    runSync(inspector.getSettings());
    EXPECT_TRUE(texts.rightToLeft());

    // The in-house package's own copy, handed to the usage events' uploads:
    // off too, the same settings, and it switches no texts.
    const std::shared_ptr<ketra_owner::SharedPreferencesManager> package = EventSdk::state()->packageInspector;
    ASSERT_NE(package, nullptr);
    // A separate object from the registered inspector.
    EXPECT_NE(package.get(), &inspector);
    EXPECT_FALSE(package->switches().recording());
    texts.updateLocalization(ketra_owner::Language::english);
    // After the texts go back to English, both a fresh read and the held settings of the package's
    // copy still say Urdu.
    EXPECT_EQ(runSync(package->getSettings()).language, ketra_owner::Language::urdu);
    EXPECT_EQ(package->settings().language, ketra_owner::Language::urdu);
    EXPECT_FALSE(texts.rightToLeft());
}

namespace {

// A service the composition root owns, as a test finds it: by its type in the
// registry, and (for a QObject) as the object itself.
struct OwnedService {
    const char *name;
    // The pointer is type-erased so services of any type share one vector; it is null when the
    // registry has no entry.
    std::function<const void *()> find;
    // Left empty for types that are not QObjects, and the tests skip those when they follow
    // destruction.
    std::function<QObject *()> object;
};

// if constexpr keeps the QObject cast from being compiled for types that do not derive from
// QObject.
template<typename T>
OwnedService owned(const char *name)
{
    OwnedService service{name, [] { return static_cast<const void *>(DependencyRegistry::instance().find<T>()); }, {}};
    if constexpr (std::is_base_of_v<QObject, T>)
        service.object = [] { return static_cast<QObject *>(DependencyRegistry::instance().find<T>()); };
    return service;
}

// Every service AppServices owns, in the order it builds them.
std::vector<OwnedService> ownedServices()
{
    return {
        owned<AppSettings>("AppSettings"),
        owned<SPStore>("SPStore"),
        owned<DeviceIdentity>("DeviceIdentity"),
        owned<ServiceDomainManager>("ServiceDomainManager"),
        owned<ketra_owner::Localization>("ketra_owner::Localization"),
        owned<ketra_owner::SharedPreferencesManager>("ketra_owner::SharedPreferencesManager"),
        owned<HttpUtils>("HttpUtils"),
        owned<HttpUtilsNoEncrypt>("HttpUtilsNoEncrypt"),
        owned<ApiNotices>("ApiNotices"),
        owned<NetworkDiagnosis>("NetworkDiagnosis"),
        owned<InitSerVice>("InitSerVice"),
        owned<BoostSession>("BoostSession"),
        owned<PowerButton>("BoostEntry"),
        owned<Navigator>("Navigator"),
        owned<OverlayService>("OverlayService"),
        owned<ToastUtils>("ToastUtils"),
        owned<AgreementLinks>("AgreementLinks"),
        owned<UIAdapter>("UIAdapter"),
        owned<AppFont>("AppFont"),
        owned<AppLifecycle>("AppLifecycle"),
        owned<WindowFacility>("WindowFacility"),
        owned<DesktopWindow>("DesktopWindow"),
        owned<TrayManager>("TrayManager"),
        owned<TrayService>("TrayService"),
        owned<BrowserProfile>("BrowserProfile"),
        owned<FileDialogBackend>("FileDialogBackend"),
        owned<CommonPicker>("CommonPicker"),
        owned<AppPopService>("AppPopService"),
        owned<PopHandlerMixin>("PopHandlerMixin"),
        owned<AppUpdateServer>("AppUpdateServer"),
        owned<AppActivityService>("AppActivityService"),
        owned<JumpUtils>("JumpUtils"),
        owned<StartupSequence>("StartupSequence"),
    };
}

// A page's controller, made by its route's binding.
class PageController : public QObject {
    Q_OBJECT
};

} // namespace

TEST(AppServicesTest, EveryServiceItOwnsIsFoundWhileItLivesAndNoneIsLeftAfterIt)
{
    const std::vector<OwnedService> services = ownedServices();
    std::vector<QPointer<QObject>> objects;
    std::weak_ptr<ServiceDomainManager> manager;
    {
        AppServices app;
        for (const OwnedService &service : services) {
            EXPECT_NE(service.find(), nullptr) << service.name;
            if (service.object)
                objects.emplace_back(service.object());
        }
        manager = ServiceDomainManager::instance().weak_from_this();
        // The seams the shell and the screens find are the owned services.
        EXPECT_EQ(DependencyRegistry::instance().find<ServiceInit>(), &InitSerVice::instance());
        EXPECT_EQ(DependencyRegistry::instance().find<PopupScheduler>(),
                  &DependencyRegistry::instance().required<PopHandlerMixin>());
        EXPECT_EQ(DependencyRegistry::instance().find<SupportPages>(),
                  &DependencyRegistry::instance().required<JumpUtils>());
        EXPECT_EQ(DependencyRegistry::instance().find<InAppWebPages>(),
                  &DependencyRegistry::instance().required<JumpUtils>());
        EXPECT_EQ(DependencyRegistry::instance().find<PostConsentStartup>(), &app.startup());
        EXPECT_EQ(DependencyRegistry::instance().find<BoostSession>(), &app.boost());
        // The cast applies the base-class offset, so the pointers are compared as BoostControl
        // addresses.
        EXPECT_EQ(DependencyRegistry::instance().find<BoostControl>(), static_cast<BoostControl *>(&app.boost()));
    }
    // After the scope, no entry is found by its type any more.
    for (const OwnedService &service : services)
        EXPECT_EQ(service.find(), nullptr) << service.name;
    for (const QPointer<QObject> &object : objects)
        EXPECT_TRUE(object.isNull()) << (object ? object->metaObject()->className() : "");
    EXPECT_TRUE(manager.expired());
    EXPECT_EQ(DependencyRegistry::instance().find<PostConsentStartup>(), nullptr);
}

// The QR dialog's bodies are made once, with what its embedded browser works
// with: the hosted pages the root registers late among them.
TEST(AppServicesTest, TheQrDialogsBrowserIsHandedTheHostedPages)
{
    AppServices app;
    DialogBodies *bodies = DependencyRegistry::instance().find<DialogBodies>();
    const HostedPages *pages = DependencyRegistry::instance().find<HostedPages>();
    ASSERT_NE(bodies, nullptr);
    ASSERT_NE(pages, nullptr);
    // Asked for a wxLogin QR body aimed at the hosted help page.
    std::optional<DialogBody> body = bodies->dialogBody(
        FeatureDialog::qrCodeHandle, {{QStringLiteral("kind"), QVariant::fromValue(QRCodeType::wxLogin)},
                                      {QStringLiteral("address"), pages->helpPageUrl()}});
    ASSERT_TRUE(body);
    // The unique_ptrs take ownership of the body's objects, so they are deleted when the test
    // ends.
    std::vector<std::unique_ptr<QObject>> owned;
    for (QObject *object : body->owned)
        owned.emplace_back(object);
    ASSERT_EQ(owned.size(), 1u);
    auto *dialog = qobject_cast<DialogQRCodeHandleController *>(owned.front().get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->browser(), nullptr);
    // The browser is started before its background and bridge are checked.
    dialog->browser()->start(nullptr);
    EXPECT_TRUE(dialog->browser()->darkBackground());
    // The link sharing is registered before the QR dialog's bodies take the
    // browser's parts: its script bridge can share.
    ASSERT_NE(dialog->browser()->bridge(), nullptr);
    // A non-null sharing part shows that link sharing was registered before the QR bodies took the
    // browser's parts.
    EXPECT_NE(dialog->browser()->bridge()->parts().sharing, nullptr);
}

TEST(AppServicesTest, EachServiceEndsBeforeTheOnesBuiltBeforeItAndAfterItsOwnRegistration)
{
    const std::vector<OwnedService> services = ownedServices();
    // At each end: the service's name, whether it was still found, and the
    // services built before it that were no longer found.
    struct End {
        QString name;
        bool stillFound = false;
        QStringList goneBefore;
    };
    // Shared so each lambda holds the list by value; it is filled while the objects are destroyed
    // as the root ends.
    auto ends = std::make_shared<std::vector<End>>();
    QStringList built;
    {
        AppServices app;
        for (size_t i = 0; i < services.size(); ++i) {
            // Only QObjects emit destroyed, so the others cannot be followed here.
            if (!services[i].object)
                continue;
            built.prepend(QString::fromLatin1(services[i].name));
            QObject *object = services[i].object();
            ASSERT_NE(object, nullptr) << services[i].name;
            // No context object is given, so the lambda still runs during the object's own
            // destruction; services outlives the scope, which keeps the captured reference valid.
            QObject::connect(object, &QObject::destroyed, [&services, i, ends] {
                // stillFound must be false: the service has left the registry before it is
                // destroyed.
                End end{QString::fromLatin1(services[i].name), services[i].find() != nullptr, {}};
                for (size_t before = 0; before < i; ++before) {
                    // Any service built earlier that is already gone counts as ended too soon.
                    if (services[before].find() == nullptr)
                        end.goneBefore << QString::fromLatin1(services[before].name);
                }
                ends->push_back(end);
            });
        }
    }
    QStringList order;
    for (const End &end : *ends) {
        order << end.name;
        EXPECT_FALSE(end.stillFound) << end.name.toStdString();
        EXPECT_EQ(end.goneBefore, QStringList()) << end.name.toStdString();
    }
    // The reverse of the build order.
    EXPECT_EQ(order, built);
}

TEST(AppServicesTest, ThePagesAndWhatTheStartUpRegisteredGoWithIt)
{
    ScopedStore store{memoryStore()};
    QPointer<QObject> page;
    QPointer<QObject> user;
    QPointer<QObject> window;
    {
        AppServices app;
        ScopedRegistration<SPStore> memory{store.get()};
        RouteDefinition route;
        route.name = QStringLiteral("/page");
        route.page = QUrl(QStringLiteral("qrc:/test/Page.qml"));
        // The binding registers a PageController factory in the route's registry when the page is
        // opened.
        route.binding = [](const RouteContext &context) {
            context.registry.put<PageController>([] { return new PageController(); });
        };
        app.navigator().addRoute(std::move(route));
        // Opening the route runs its binding, so a PageController is found afterwards.
        app.navigator().jump2Page(QStringLiteral("/page"));
        runSync(app.startup().initBeforeAgreement());
        WindowController::ensureRegistered();

        page = DependencyRegistry::instance().find<PageController>();
        user = DependencyRegistry::instance().find<UserManager>();
        window = DependencyRegistry::instance().find<WindowController>();
        ASSERT_FALSE(page.isNull());
        ASSERT_FALSE(user.isNull());
        ASSERT_FALSE(window.isNull());
    }
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(user.isNull());
    EXPECT_TRUE(window.isNull());
    // Beyond destruction, none of the three types remains registered after the root ends.
    EXPECT_FALSE(DependencyRegistry::instance().isRegistered<PageController>());
    EXPECT_FALSE(DependencyRegistry::instance().isRegistered<UserManager>());
    EXPECT_FALSE(DependencyRegistry::instance().isRegistered<WindowController>());
}

#include "app_services_test.moc"
#include "support/test_settings.h"
