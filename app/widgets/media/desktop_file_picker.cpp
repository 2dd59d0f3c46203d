#include "widgets/media/desktop_file_picker.h"

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "desktop/window_facility.h"
#include "utils/log.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "widgets/media/media_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <stdexcept>

using vrel::async::Completion;

namespace {

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Hears the dialog's answer (the dialog calls it from QML).
class FileDialogWatch : public QObject {
    Q_OBJECT
public:
    explicit FileDialogWatch(std::shared_ptr<Completion<std::optional<QStringList>>> chosen) : _chosen(chosen) {}

    Q_INVOKABLE void accept(const QList<QUrl> &files)
    {
        QStringList paths;
        for (const QUrl &url : files)
            paths.append(url.toLocalFile());
        _chosen->complete(paths);
    }
    Q_INVOKABLE void reject() { _chosen->complete(std::nullopt); }

private:
    std::shared_ptr<Completion<std::optional<QStringList>>> _chosen;
};

class QuickFileDialog : public FileDialogBackend {
public:
    explicit QuickFileDialog(WindowFacility *window) : _window(window) {}

    QCoro::Task<std::optional<QStringList>> openFiles(QStringList nameFilters) override
    {
        QQmlEngine *engine = MediaSupport::qmlEngine();
        if (engine == nullptr)
            throw std::runtime_error("no QML engine to show the file dialog in");
        auto chosen = Completion<std::optional<QStringList>>::create();
        auto *watch = new FileDialogWatch(chosen);
        QQmlComponent component(engine);
        component.setData("import QtQuick\nimport QtQuick.Dialogs\n"
                          "FileDialog {\n"
                          "    required property QtObject watch\n"
                          "    fileMode: FileDialog.OpenFiles\n"
                          "    onAccepted: watch.accept(selectedFiles)\n"
                          "    onRejected: watch.reject()\n"
                          "}\n",
                          QUrl());
        QVariantMap properties{{QStringLiteral("nameFilters"), nameFilters},
                               {QStringLiteral("watch"), QVariant::fromValue<QObject *>(watch)}};
        if (auto *quick = qobject_cast<QuickWindowFacility *>(_window.data()); quick && quick->window())
            properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(quick->window()));
        QObject *dialog = component.createWithInitialProperties(properties);
        if (dialog == nullptr) {
            delete watch;
            throw std::runtime_error(component.errorString().toStdString());
        }
        watch->setParent(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        const std::optional<QStringList> paths = co_await chosen->wait();
        dialog->deleteLater();
        co_return paths;
    }

private:
    QPointer<WindowFacility> _window;
};

} // namespace

std::shared_ptr<FileDialogBackend> FileDialogBackend::system(WindowFacility *window)
{
    return std::make_shared<QuickFileDialog>(window);
}

QCoro::Task<std::optional<QList<PickedFile>>> DesktopFilePicker::pickMediaFiles(QStringList allowedExtensions,
                                                                              int maxCount)
{
    try {
        Log::i(QStringLiteral("开始调用桌面端文件选择器"));
        Log::i(QStringLiteral("允许的文件扩展名: ") + listText(allowedExtensions));
        Log::i(QStringLiteral("是否允许多选: true"));
        QStringList patterns;
        for (const QString &extension : allowedExtensions)
            patterns << QStringLiteral("*.") + extension;
        const QStringList filters(QStringLiteral("图片/视频 (%1)").arg(patterns.join(QLatin1Char(' '))));
        std::optional<QStringList> paths;
        try {
            FileDialogBackend *dialog = DependencyRegistry::instance().find<FileDialogBackend>();
            if (dialog == nullptr)
                throw std::runtime_error("no file dialog");
            paths = co_await dialog->openFiles(filters);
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

#include "desktop_file_picker.moc"
