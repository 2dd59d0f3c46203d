#include "utils/ui_adapter_init_wrapper.h"

#include "core/dependency_registry.h"
#include "core/seams/platform.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/ui_adapter.h"

#include <QCoroTask>
#include <QSize>

namespace {

QCoro::Task<> afterFirstFrame(UIAdapterInitWrapper::PostFrame postFrame)
{
    UIAdapter::instance().init();
    if (WindowSetup *window = DependencyRegistry::instance().find<WindowSetup>())
        co_await window->resizeDesktopWindow(QSize(374, 811));
    postFrame([] { InitUtils::startPostFirstFrameInitialization(); });
}

} // namespace

void UIAdapterInitWrapper::install(PostFrame postFrame)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    postFrame([postFrame] {
        vrel::async::startDetached(afterFirstFrame(postFrame), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[UIAdapterInitWrapper] 首帧初始化失败: ") + vrel::async::describeError(e));
        });
    });
}
