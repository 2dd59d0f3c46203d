/*
 * Lets the user pick media files through a FileDialogBackend. pickMediaFiles builds one name
 * filter from the allowed extensions, awaits the backend's openFiles, turns each path into a
 * PickedFile and enforces maxCount with a toast. SystemFileDialog, the backend that system()
 * makes, tries the desktop portal on the session bus first and falls back to the widget dialog.
 * Both start in the pictures folder, or in the home folder when there is none. Every step is
 * logged, and any exception ends in nullopt instead of leaving the coroutine.
 */
#include "widgets/media/desktop_file_picker.h"

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "desktop/window_facility.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "widgets/media/portal_file_dialog.h"
#include "widgets/media/widget_file_dialog.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWindow>

#include <stdexcept>

namespace {

QString listText(const QStringList &items)
{
    // E.g. {"jpg","mp4"} gives "[jpg, mp4]"; an empty list gives "[]".
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The portal's chooser when the session bus has one, else the toolkit's.
class SystemFileDialog : public FileDialogBackend {
public:
    explicit SystemFileDialog(WindowFacility *window) : _window(window) {}

    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList nameFilters) override
    {
        // Worked out on each call, so a pictures folder created or removed later is taken into
        // account.
        const QString folder = DesktopFilePicker::startFolderOf(
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath());
        QPointer<QWindow> window;
        // Only a QuickWindowFacility supplies a QWindow; any other facility, or none, leaves
        // window null, and the dialogs open without a parent window.
        if (auto *quick = qobject_cast<QuickWindowFacility *>(_window.data()))
            window = quick->window();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // The portal's parent handle is "x11:" plus the window id in hex, e.g. id 0x3a00007
            // gives "x11:3a00007". It is used only on the xcb platform and is empty elsewhere.
            const QString parent = window && QGuiApplication::platformName() == QLatin1String("xcb")
                                       ? QStringLiteral("x11:") + QString::number(window->winId(), 16)
                                       : QString();
            PortalFileDialog portal(bus, parent, folder);
            if (co_await portal.available()) {
                // A portal that refuses the request (one without a chooser of
                // its own) leaves the choice to the toolkit's dialog.
                std::optional<std::optional<QStringList>> chosen;
                try {
                    chosen = co_await portal.openFiles(title, nameFilters);
                } catch (const std::exception &e) {
                    Log::e(QStringLiteral("桌面门户的文件选择器不可用: ") + vrel::async::describeError(e));
                }
                if (chosen)
                    co_return *chosen;
            }
        }
        // Reached when there is no session bus, no available portal, or a portal that threw.
        WidgetFileDialog widgets(window, folder);
        co_return co_await widgets.openFiles(title, nameFilters);
    }

private:
    QPointer<WindowFacility> _window;
};

} // namespace

std::shared_ptr<FileDialogBackend> FileDialogBackend::system(WindowFacility *window)
{
    return std::make_shared<SystemFileDialog>(window);
}

QString DesktopFilePicker::startFolderOf(const QString &pictures, const QString &home)
{
    // An empty pictures path, or one that is not a folder, falls back to home.
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : home;
}

QCoro::Task<std::optional<QList<PickedFile>>> DesktopFilePicker::pickMediaFiles(QStringList allowedExtensions,
                                                                                int maxCount)
{
    // find may give null when no backend is registered; the other overload turns that into
    // nullopt.
    return pickMediaFiles(DependencyRegistry::instance().find<FileDialogBackend>(), std::move(allowedExtensions),
                          maxCount);
}

QCoro::Task<std::optional<QList<PickedFile>>>
DesktopFilePicker::pickMediaFiles(FileDialogBackend *dialog, QStringList allowedExtensions, int maxCount)
{
    try {
        Log::i(QStringLiteral("开始调用桌面端文件选择器"));
        Log::i(QStringLiteral("允许的文件扩展名: ") + listText(allowedExtensions));
        Log::i(QStringLiteral("是否允许多选: true"));
        QStringList patterns;
        for (const QString &extension : allowedExtensions)
            patterns << QStringLiteral("*.") + extension;
        // E.g. {"jpg","mp4"} gives the single filter "图片/视频 (*.jpg *.mp4)".
        const QStringList filters(QStringLiteral("图片/视频 (%1)").arg(patterns.join(QLatin1Char(' '))));
        std::optional<QStringList> paths;
        try {
            // Thrown so that a missing backend takes the same log-and-nullopt path as a dialog
            // that fails to open.
            if (dialog == nullptr)
                throw std::runtime_error("no file dialog");
            paths = co_await dialog->openFiles(kDialogTitle, filters);
        } catch (const std::exception &e) {
            Log::e(QStringLiteral("桌面端文件选择器调用失败: ") + vrel::async::describeError(e));
            co_return std::nullopt;
        }
        Log::i(QStringLiteral("文件选择器返回结果: ") + (paths ? listText(*paths) : QStringLiteral("null")));
        if (!paths) {
            Log::i(QStringLiteral("用户取消了文件选择"));
            co_return std::nullopt;
        }
        QList<PickedFile> files;
        QStringList names;
        for (const QString &path : *paths) {
            files.append(PickedFile::of(path));
            names << files.last().name;
        }
        Log::i(QStringLiteral("选择的文件数量: ") + QString::number(files.size()));
        Log::i(QStringLiteral("选择的文件名: ") + listText(names));
        // The count is checked after the whole list is built, so an oversized selection is
        // rejected rather than trimmed; e.g. 5 files with maxCount 3 give a toast and nullopt.
        if (files.size() <= maxCount)
            co_return files;
        Log::i(QStringLiteral("选择的文件数量超过限制: %1 > %2").arg(files.size()).arg(maxCount));
        showToast(QStringLiteral("最多上传%1张图片/视频").arg(maxCount));
        co_return std::nullopt;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("文件选择失败: ") + vrel::async::describeError(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> DesktopFilePicker::deleteOhosCachedMedia(QList<PickedFile>)
{
    co_return;
}
