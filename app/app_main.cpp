#include "app_routes.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "my_app.h"
#include "routes/navigator.h"
#include "utils/asset_utils.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/tls_trust.h"
#include "utils/ui_adapter.h"
#include "utils/ui_adapter_init_wrapper.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "wiring/app_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QQmlEngine>

void qml_register_types_Vrel();

namespace {

using vrel::engine::Engine;

UIAdapterInitWrapper::PostFrame postFrameOf(QPointer<Engine> engine)
{
    return [engine](std::function<void()> callback) {
        if (!engine.isNull())
            engine->addPostFrameCallback(std::move(callback));
    };
}

QCoro::Task<> runApp(QPointer<Engine> engine)
{
    try {
        co_await InitUtils::initBeforeAgreement();
        co_await InitUtils::setUpDesktopWindowSetting();
    } catch (const std::exception &e) {
        // The screens still come up: a start-up step that failed is logged, not fatal.
        Log::e(QStringLiteral("[App] 启动初始化失败: ") + vrel::async::describeError(e));
    }
    if (engine.isNull())
        co_return;
    // The view is attached to its window by now; sizes follow that window.
    UIAdapter::instance().attach(engine->window(), postFrameOf(engine));
    MyApp::run(engine);
    UIAdapterInitWrapper::install(postFrameOf(engine));
    // The pictures of the screens after the splash load once the first frame is up.
    postFrameOf(engine)([engine] {
        if (engine.isNull())
            return;
        vrel::async::startDetached(InitUtils::preloadImage(engine->qmlEngine()), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[App] 图片预加载失败: ") + vrel::async::describeError(e));
        });
    });
}

} // namespace

extern "C" Q_DECL_EXPORT void vrel_app_main(Engine *engine, int argc, const char *const *argv)
{
    // The command line is handed over by the program and not used here.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // Before the first connection: every TLS connection starts from this trust.
    TlsTrust::install();
    qml_register_types_Vrel();
    // Settings the user confirmed just before leaving reach the disk first.
    SPUtils::commitBeforeQuit();
    engine->qmlEngine()->addImportPath(QStringLiteral("qrc:/"));
    AssetUtils::setAssetRoot(engine->project().assetFolder());
    // Every screen's route, on the one navigator, before anything navigates.
    AppRoutes::install(Navigator::instance());
    // The root view loads beside the start-up stages below.
    MyApp::preload(engine->qmlEngine());
    // The composition root: every service and seam, for the whole process.
    static AppServices services;
    services.attach(engine);
    vrel::async::startDetached(runApp(engine), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[App] 启动失败: ") + vrel::async::describeError(e));
    });
}
