/*
 * Passes shared text or files on through a small offer dialog. Each share method builds its two
 * entries, waits through offer for the id the dialog closes with, then carries out that choice.
 * Saving a text writes a new file in the temp folder, and the files choice opens the first file's
 * folder; both go through openWithSystem, which uses the given UrlOpener or falls back to
 * QDesktopServices. ShareOfferController backs the dialog body and closes it with an offered entry
 * id or without a result.
 */
#include "features_shared/share/desktop_share_service.h"

#include "common/dialog/overlay_service.h"
#include "common/toast_utils.h"
#include "core/seams/platform.h"
#include "utils/log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("[DesktopShareService] ");

// One offered choice: the id the controller closes with and the label the dialog shows.
QVariantMap entry(const char *id, const QString &label)
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("label"), label}};
}

// An empty lookup means QDesktopServices opens the url; a false answer from either is logged and
// thrown, so the share call never reaches its true result.
void openWithSystem(const Lookup<UrlOpener> &opener, const QUrl &url)
{
    UrlOpener *system = opener();
    const bool opened = system != nullptr ? system->openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        Log::e(kTag + QStringLiteral("系统未能打开分享的内容"));
        throw std::runtime_error("the system did not open the shared file");
    }
}

QCoro::Task<QString> offer(QString subject, QString preview, QVariantList entries)
{
    // The controller is handed to the dialog through `owned`; nothing here deletes it.
    auto *controller = new ShareOfferController(subject, preview, entries);
    OverlayDialog dialog;
    dialog.body = QUrl(QStringLiteral("qrc:/Vrel/features_shared/share/DialogShareOfferWidget.qml"));
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.owned = {controller};
    OverlayEntry *shown = OverlayService::instance().show(std::move(dialog));
    const OverlayResult chosen = co_await shown->result();
    // A dialog closed without a result gives an empty text, which matches no entry id, so the
    // share method returns false.
    co_return chosen ? chosen->toString() : QString();
}

} // namespace

DesktopShareService::DesktopShareService(Lookup<UrlOpener> opener) : _opener(std::move(opener)) {}

QString DesktopShareService::writePrivateFile(const QString &folder, const QString &subject, const QString &text)
{
    QString stem = subject;
    // For example, subject "My Notes!" becomes stem "MyNotes"; a subject with none of the kept
    // characters falls back to "share".
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QString());
    if (stem.isEmpty())
        stem = QStringLiteral("share");
    // A unique name, created owner-only; the file stays for the user.
    QTemporaryFile file(QDir(folder).filePath(stem + QStringLiteral("-XXXXXX.txt")));
    // Without this, the QTemporaryFile destructor would delete the file before the system could
    // open it.
    file.setAutoRemove(false);
    if (!file.open())
        throw std::runtime_error("the shared text could not be saved");
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush counts as failure; the partly written file is then removed
    // before throwing.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString path = file.fileName();
    file.close();
    if (!written) {
        QFile::remove(path);
        throw std::runtime_error("the shared text could not be saved");
    }
    return path;
}

QCoro::Task<bool> DesktopShareService::shareText(QString text, QString subject)
{
    const QVariantList entries = {entry("copy", QStringLiteral("复制到剪贴板")),
                                  entry("file", QStringLiteral("保存为文件"))};
    // Only the first 200 characters are previewed; the clipboard and the saved file still get the
    // whole text.
    const QString preview = text.left(200);
    const QString chosen = co_await offer(subject, preview, entries);
    if (chosen == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(text);
        showToast(QStringLiteral("已复制"));
        co_return true;
    }
    if (chosen == QLatin1String("file")) {
        const QString path =
            writePrivateFile(QStandardPaths::writableLocation(QStandardPaths::TempLocation), subject, text);
        Log::d(kTag + QStringLiteral("已保存为文件"));
        openWithSystem(_opener, QUrl::fromLocalFile(path));
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> DesktopShareService::shareFiles(QStringList paths, QString subject)
{
    // With nothing to share, no dialog opens.
    if (paths.isEmpty())
        co_return false;
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    const QVariantList entries = {entry("paths", QStringLiteral("复制文件路径")),
                                  entry("folder", QStringLiteral("打开所在文件夹"))};
    const QString preview = names.join(QLatin1Char('\n'));
    const QString chosen = co_await offer(subject, preview, entries);
    if (chosen == QLatin1String("paths")) {
        QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
        showToast(QStringLiteral("已复制"));
        co_return true;
    }
    if (chosen == QLatin1String("folder")) {
        // Only the first path's folder opens, even when the files lie in several folders.
        openWithSystem(_opener, QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
        co_return true;
    }
    co_return false;
}

ShareOfferController::ShareOfferController(QString subject, QString preview, QVariantList entries, QObject *parent)
    : OverlayBodyController(parent), _subject(std::move(subject)), _preview(std::move(preview)),
      _entries(std::move(entries))
{
}

void ShareOfferController::choose(const QString &id)
{
    // An id that is not among the offered entries is ignored, and the dialog stays open.
    for (const QVariant &offered : _entries) {
        if (offered.toMap().value(QStringLiteral("id")).toString() == id) {
            closeWith(id);
            return;
        }
    }
}

void ShareOfferController::tapClose()
{
    // Skipped while a close is already under way or when the controller has no entry, so a
    // repeated tap does not close the dialog twice.
    if (!isClosing() && entry())
        entry()->closeWithoutResult();
}

#include "moc_desktop_share_service.cpp"
