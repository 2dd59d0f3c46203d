/*
 * Loads the video plug-in at most once per process. backend() finds the plug-in file from where
 * the shared object holding this code lies, opens it, and calls its exported entry function to get
 * the backend. The outcome is kept in function-local state, so later calls return the same
 * pointer, and a failure is logged only once. loaded() only reads that state, so it stays false
 * until backend() has succeeded.
 */
#include "widgets/media/video_backend_loader.h"

#include "utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// tried is set by the first call to backend(); backend is null until a load succeeds.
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
    // dladdr on a function in this file names the file that contains this code; when it cannot,
    // the path is empty and no load is tried.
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
    // Set before loading, so a failed load is never retried.
    state.tried = true;
    // Kept loaded for the rest of the run: its players may outlive any one view.
    const QByteArray path = QFile::encodeName(plugInPath());
    // RTLD_NOW resolves every symbol at open time, so a plug-in with missing dependencies fails
    // here and not later during playback.
    void *library = path.isEmpty() ? nullptr : ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
        if (auto entry = reinterpret_cast<VideoBackendEntry>(::dlsym(library, kVideoBackendEntry)))
            state.backend = entry();
    }
    if (state.backend == nullptr) {
        // dlerror may have nothing to report when the entry returned null; the path is logged
        // instead.
        const char *reason = ::dlerror();
        Log::e(QStringLiteral("[VideoBackend] 视频组件加载失败: ") +
               (reason != nullptr ? QString::fromLocal8Bit(reason) : QString::fromLocal8Bit(path)));
        if (library != nullptr)
            ::dlclose(library);
    }
    return state.backend;
}

bool loaded()
{
    return plugIn().backend != nullptr;
}

} // namespace VideoBackendLoader
