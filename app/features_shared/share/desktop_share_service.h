#pragma once

// DesktopShareService: the ShareService of the desktop. It shows a small
// dialog with two ways to pass on what is shared and carries out the chosen
// one:
//  - a text: "复制到剪贴板" (the clipboard), or "保存为文件" (a new file with a
//    unique name in the temp folder, readable by the user only, then opened
//    with the system);
//  - files: "复制文件路径" (their paths, one a line, on the clipboard), or
//    "打开所在文件夹" (the folder of the first file, opened with the system).
// What it opens goes to the system through the UrlOpener it is given (none:
// QDesktopServices). Closing the dialog passes nothing on (false). A file that cannot be written
// or a target the system does not open throws std::runtime_error. The files
// it writes are left for the user; nothing writes to a predictable name.
//
// ShareOfferController: the dialog's body (DialogShareOfferWidget.qml beside
// it); it closes with the chosen entry's id ("copy", "file", "paths",
// "folder").
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "common/share/share_service.h"
#include "core/dependency_registry.h"
#include "core/seams/platform.h"

#include <QQmlEngine>
#include <QString>
#include <QVariantList>

class DesktopShareService final : public ShareService {
public:
    explicit DesktopShareService(Lookup<UrlOpener> opener);

    QCoro::Task<bool> shareText(QString text, QString subject) override;
    QCoro::Task<bool> shareFiles(QStringList paths, QString subject) override;

    // Writes `text` to a new private file in `folder` whose name starts with
    // `subject` (letters, digits, "-" and "_" kept); its path. Throws
    // std::runtime_error when it cannot be written.
    static QString writePrivateFile(const QString &folder, const QString &subject, const QString &text);

private:
    Lookup<UrlOpener> _opener;
};

class ShareOfferController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop share service")
    Q_PROPERTY(QString subject READ subject CONSTANT)
    Q_PROPERTY(QString preview READ preview CONSTANT)
    // {id, label} in order.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    ShareOfferController(QString subject, QString preview, QVariantList entries, QObject *parent = nullptr);

    QString subject() const { return _subject; }
    QString preview() const { return _preview; }
    QVariantList entries() const { return _entries; }

    Q_INVOKABLE void choose(const QString &id);
    Q_INVOKABLE void tapClose();

private:
    QString _subject;
    QString _preview;
    QVariantList _entries;
};
