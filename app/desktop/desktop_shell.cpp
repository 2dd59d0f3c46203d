/*
 * Wires the desktop pieces at start-up. It attaches the window facility to the engine's window
 * when the facility is the Quick one, and builds one shared AppWindowListener and
 * DesktopWindowSetup. It fills the start-up hooks with calls into the setup and the native
 * channel, then installs media support and the tab-switch jump hook.
 */
#include "desktop/desktop_shell.h"

#include "desktop/app_window_listener.h"
#include "desktop/desktop_exit_remind.h"
#include "desktop/desktop_window_setup.h"
#include "desktop/tray_service.h"
#include "desktop/window_facility.h"
#include "engine/engine.h"
#include "pages/main/main_controller.h"
#include "routes/dependency_registry.h"
#include "utils/async/errors.h"
#include "utils/async/shared_task.h"
#include "utils/init_utils.h"
#include "utils/jump/jump_utils.h"
#include "utils/log.h"
#include "utils/native/native_channel.h"
#include "widgets/media/media_support.h"

namespace {

// Click targets reach the tab shell while "/main" is up.
void wireClickTargets()
{
    // The existing hooks are copied and only switchToTab is replaced, so other jump hooks
    // installed earlier survive the reinstall.
    JumpHooks jumps = JumpUtils::hooks();
    jumps.switchToTab = [](int index, std::optional<QString> from) {
        // The controller is looked up at each jump rather than captured. So a jump before the main
        // controller is registered only logs and does nothing.
        MainController *main = DependencyRegistry::instance().find<MainController>();
        if (main == nullptr) {
            Log::e(QStringLiteral("[JumpUtils] 主页面尚不可用，无法切换标签 %1").arg(index));
            return;
        }
        vrel::async::startDetached(main->switchToTab(index, std::move(from)), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[JumpUtils] 切换标签失败: ") + vrel::async::describeError(e));
        });
    };
    JumpUtils::install(std::move(jumps));
}

} // namespace

namespace DesktopShell {

void install(vrel::engine::Engine *engine)
{
    if (auto *facility = dynamic_cast<QuickWindowFacility *>(&WindowFacility::instance()))
        facility->attach(engine->window());

    const std::function<WindowFacility &()> window = []() -> WindowFacility & { return WindowFacility::instance(); };
    const AppWindowListener::ChoiceSource choice = [] { return CommonDialog::showDesktopExitRemind(); };
    auto listener = std::make_shared<AppWindowListener>(TrayService::instance(), window, choice);
    auto setup = std::make_shared<DesktopWindowSetup>(DisplaySource::system(), window,
                                                      [listener]() -> std::shared_ptr<WindowListener> {
                                                          return listener;
                                                      });

    StartupHooks &hooks = InitUtils::hooks();
    // The start-up hooks capture the setup's shared_ptr, so the setup outlives this function.
    hooks.setUpDesktopWindow = [setup] { return setup->setUpDesktopWindowSetting(); };
    hooks.resizeDesktopWindow = [setup](QSize preferred) { return setup->resizeDesktopWindow(preferred); };
    hooks.initPlatformSdk = [] { return NativeChannel::initPlatformSdk(); };

    MediaSupport::install(engine->qmlEngine());
    wireClickTargets();
}

} // namespace DesktopShell
