#include "widgets/media/video_backend_loader.h"

#include "utils/log.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

struct PlugIn {
    bool tried = false;
    VideoBackend *backend = nullptr;
};

PlugIn &plugIn()
{
    static PlugIn state;
    return state;
}

// libvrel_media.so in the folder above the one of the library holding this code.
QString plugInPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&plugInPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    QDir folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
    if (!folder.cdUp())
        return {};
    return folder.filePath(QString::fromLatin1(kVideoPlugInFile));
}

} // namespace

namespace VideoBackendLoader {

VideoBackend *backend()
{
    PlugIn &state = plugIn();
    if (state.tried)
        return state.backend;
    state.tried = true;
    // Kept loaded for the rest of the run: its players may outlive any one view.
    auto *library = new QLibrary(plugInPath());
    auto entry = reinterpret_cast<VideoBackendEntry>(library->resolve(kVideoBackendEntry));
    if (entry != nullptr)
        state.backend = entry();
    if (state.backend == nullptr) {
        Log::e(QStringLiteral("[VideoBackend] 视频组件加载失败: ") + library->errorString());
        delete library;
    }
    return state.backend;
}

bool loaded()
{
    return plugIn().backend != nullptr;
}

} // namespace VideoBackendLoader
