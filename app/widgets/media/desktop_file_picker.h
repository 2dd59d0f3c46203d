#pragma once

// DesktopFilePicker: lets the user pick pictures and videos from disk through
// the desktop's file-open dialog titled kDialogTitle (several files, filtered
// to the allowed extensions); the feedback form and the refund form pick
// their attachments so. Gives the picked files in the dialog's order, or
// nothing when the user cancels, the dialog fails, or more files than allowed
// were picked (then after the toast "最多上传N张图片/视频", so that the user
// picks again).
// The dialog is the registry's FileDialogBackend (the composition root's is
// the system's; a test registers its own).

#include "widgets/media/media_files.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class WindowFacility;

// The file-open dialog, titled `title`: the chosen paths, nullopt when
// cancelled; throws when the dialog cannot be shown.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    virtual QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList nameFilters) = 0;

    // The desktop's own file chooser through its portal when the session bus
    // has one (PortalFileDialog), else, or when the portal refuses the
    // request, the toolkit's dialog in a window of its own
    // (WidgetFileDialog); either over the program's window when `window` has
    // one, starting in the user's pictures folder, or the home folder without
    // one.
    static std::shared_ptr<FileDialogBackend> system(WindowFacility *window);
};

class DesktopFilePicker {
public:
    // What the dialog's title says is chosen.
    static inline const QString kDialogTitle = QStringLiteral("选择图片或视频");

    // Through the registered file dialog.
    static QCoro::Task<std::optional<QList<PickedFile>>> pickMediaFiles(QStringList allowedExtensions, int maxCount);
    // Through `dialog`; none: nothing is picked.
    static QCoro::Task<std::optional<QList<PickedFile>>> pickMediaFiles(FileDialogBackend *dialog,
                                                                        QStringList allowedExtensions, int maxCount);

    static bool isImageFile(const QString &name) { return MediaFiles::isImageFile(name); }
    static bool isVideoFile(const QString &name) { return MediaFiles::isVideoFile(name); }
    // Nothing is cached on this platform.
    static QCoro::Task<> deleteOhosCachedMedia(QList<PickedFile> files);

    // Where the dialog starts: `pictures` when it is a folder, else `home`.
    static QString startFolderOf(const QString &pictures, const QString &home);
};
