#include "app_routes.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "my_app.h"
#include "utils/asset_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "wiring/app_services.h"
#include "wiring/startup_sequence.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

void qml_register_types_Vrel();

namespace {

using vrel::engine::Engine;

StartupSequence::PostFrame postFrameOf(QPointer<Engine> engine)
{
    return [engine](std::function<void()> callback) {
        if (!engine.isNull())
            engine->addPostFrameCallback(std::move(callback));
    };
}

// The library's run on the program's engine: the root view it builds and the
// services it is built over. Both end when the program's event loop ends,
// the root view first, before the program ends the engine.
struct AppRun {
    std::unique_ptr<AppServices> services;
    QPointer<QQuickItem> root;
};

StartupSequence *startupOf(const std::weak_ptr<AppRun> &run)
{
    const std::shared_ptr<AppRun> live = run.lock();
    return live && live->services ? &live->services->startup() : nullptr;
}

QCoro::Task<> runApp(QPointer<Engine> engine, std::weak_ptr<AppRun> run)
{
    try {
        if (StartupSequence *startup = startupOf(run))
            co_await startup->initBeforeAgreement();
        if (StartupSequence *startup = startupOf(run))
            co_await startup->setUpDesktopWindowSetting();
    } catch (const std::exception &e) {
        // The screens still come up: a start-up step that failed is logged, not fatal.
        Log::e(QStringLiteral("[App] 启动初始化失败: ") + vrel::async::describeError(e));
    }
    const std::shared_ptr<AppRun> live = run.lock();
    if (engine.isNull() || !live || !live->services)
        co_return;
    AppServices &services = *live->services;
    // The view is attached to its window by now; sizes follow that window.
    services.adapter().attach(engine->window(), postFrameOf(engine));
    MyApp::install(engine->qmlEngine(), engine->window());
    live->root = MyApp::build(engine->qmlEngine(), engine->view());
    services.startup().startAfterFirstFrames(postFrameOf(engine));
    // The pictures of the screens after the splash load once the first frame is up.
    postFrameOf(engine)([engine, run] {
        const std::shared_ptr<AppRun> live = run.lock();
        if (engine.isNull() || !live || !live->services)
            return;
        vrel::async::startDetached(live->services->startup().preloadImage(engine->qmlEngine()),
                                   [](std::exception_ptr e) {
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
    qml_register_types_Vrel();
    // Settings the user confirmed just before leaving reach the disk first.
    SPUtils::commitBeforeQuit();
    // The composition root: every service and seam, until the event loop ends.
    auto run = std::make_shared<AppRun>();
    run->services = std::make_unique<AppServices>();
    AppServices &services = *run->services;
    // Every screen's route, on the one navigator, before anything navigates.
    AppRoutes::install(services.navigator());
    engine->qmlEngine()->addImportPath(QStringLiteral("qrc:/"));
    AssetUtils::setAssetRoot(engine->project().assetFolder());
    // The root view loads beside the start-up stages below.
    MyApp::preload(engine->qmlEngine());
    services.attach(engine);
    // After the commits of the store are waited for: the root view, then the
    // services. The program ends the engine and the application object after
    // that.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(), [run] {
        delete run->root.data();
        run->services.reset();
        Log::_log(QStringLiteral("[App] 服务已全部结束"));
    });
    vrel::async::startDetached(runApp(engine, run), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[App] 启动失败: ") + vrel::async::describeError(e));
    });
}
