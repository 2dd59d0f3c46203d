#pragma once

// LibraryServices: the services the composition root owns in the app, made
// with their defaults and registered for a test program, for the tests that
// exercise parts which reach them (through instance(), the navigation and
// toast functions, the QML singletons): the settings (those of the test
// program's settings file, support/test_settings.h),
// the key-value store (not opened), the device identity, the service domains
// and the API client, the bootstrap, the screens' shell (navigator with the
// library's route table, overlay, toasts, size adaptation, font, lifecycle),
// the window (not attached), the engagement services, the media picker and
// the browsers' profile.
// No seam is registered: each test registers the seams it uses.
//
// library_environment.cpp registers one for the whole run of every test
// program of the library; a test that needs its own of one of them declares
// a ScopedService for its scope.

#include "app_routes.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "common/toast_utils.h"
#include "desktop/window_controller.h"
#include "desktop/window_facility.h"
#include "features_shared/activity/app_activity_service.h"
#include "features_shared/browser/browser_profile.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/popup/app_pop_service.h"
#include "features_shared/popup/pop_handler_mixin.h"
#include "features_shared/update/app_update_server.h"
#include "jump/jump_utils.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "network/service_domain_manager.h"
#include "routes/navigation_stack_observer.h"
#include "routes/navigator.h"
#include "service/init_service.h"
#include "utils/app_settings.h"
#include "utils/device_utils.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "widgets/chrome/app_font.h"
#include "widgets/media/common_picker.h"
#include "widgets/media/desktop_file_picker.h"

#include "support/scoped_service.h"

#include <memory>

// The settings of the test program's settings file (support/test_settings.h),
// as the composition root loads them in the app.
inline std::shared_ptr<AppSettings> environmentSettings()
{
    auto settings = std::make_shared<AppSettings>();
    settings->load(AppSettings::settingsFilePath());
    return settings;
}

class LibraryServices {
public:
    LibraryServices()
    {
        navigator->addObserver(&navigationStackObserver());
        AppRoutes::install(*navigator);
    }
    LibraryServices(const LibraryServices &) = delete;
    LibraryServices &operator=(const LibraryServices &) = delete;

    ScopedService<AppSettings> settings{environmentSettings()};
    ScopedService<SPStore> store;
    ScopedService<DeviceIdentity> identity;
    ScopedService<ServiceDomainManager> domains{
        ServiceDomainManager::create(ServiceDomainOrigins::fromSettings(*settings))};
    ScopedService<HttpUtils> api{HttpUtils::create()};
    ScopedService<ApiNotices> notices;
    ScopedService<InitSerVice> init{*api};
    ScopedService<Navigator> navigator{DependencyRegistry::instance()};
    ScopedService<OverlayService> overlay{navigator.get()};
    // The QML singletons take no default constructor.
    ScopedService<ToastUtils> toasts{nullptr};
    ScopedService<AgreementLinks> agreementLinks{nullptr};
    ScopedService<UIAdapter> adapter{nullptr};
    ScopedService<AppFont> font{nullptr};
    ScopedService<AppLifecycle> lifecycle;
    // The window registered at the time of each verb: a test may register its own.
    ScopedService<QuickWindowFacility, WindowFacility> window;
    ScopedService<DesktopWindow> desktopWindow{
        []() -> WindowFacility & { return DependencyRegistry::instance().required<WindowFacility>(); }};
    ScopedService<AppPopService> popups;
    ScopedService<PopHandlerMixin> popupScheduler{
        PopHandlerMixin::Parts{popups.get(),
                               [this] { return navigator->currentRoute(); },
                               {},
                               {},
                               PopHandlerMixin::kDefaultMaxPerAnswer,
                               Lookup<ClickTargets>::in(DependencyRegistry::instance())}};
    ScopedService<AppUpdateServer> updates{*api};
    ScopedService<AppActivityService> activity{*api};
    ScopedService<JumpUtils> jump{*init};
    ScopedService<CommonPicker> picker{*overlay};
    ScopedRegistration<FileDialogBackend> fileDialog{FileDialogBackend::system(nullptr)};
    ScopedService<BrowserProfile> browserProfile;
};
