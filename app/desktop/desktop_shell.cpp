#include "desktop/desktop_shell.h"

#include "desktop/app_window_listener.h"
#include "desktop/desktop_exit_remind.h"
#include "desktop/desktop_window_setup.h"
#include "desktop/tray_service.h"
#include "desktop/window_facility.h"
#include "engine/engine.h"
#include "utils/init_utils.h"

namespace DesktopShell {

void install(vrel::engine::Engine *engine)
{
    if (auto *facility = dynamic_cast<QuickWindowFacility *>(&WindowFacility::instance()))
        facility->attach(engine->window());

    const std::function<WindowFacility &()> window = []() -> WindowFacility & { return WindowFacility::instance(); };
    const AppWindowListener::ChoiceSource choice = [] { return DesktopExitRemind::show(); };
    auto listener = std::make_shared<AppWindowListener>(TrayService::instance(), window, choice);
    auto setup = std::make_shared<DesktopWindowSetup>(DisplaySource::system(), window,
                                                      [listener]() -> std::shared_ptr<WindowListener> {
                                                          return listener;
                                                      });

    StartupHooks &hooks = InitUtils::hooks();
    hooks.setUpDesktopWindow = [setup] { return setup->setUpDesktopWindowSetting(); };
    hooks.resizeDesktopWindow = [setup](QSize preferred) { return setup->resizeDesktopWindow(preferred); };
}

} // namespace DesktopShell
