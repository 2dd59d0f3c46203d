/*
 * Resolves asset paths against the built-in resources first and the configured asset folder
 * second, giving file paths, URLs or bytes.
 */
#include "utils/asset_utils.h"

#include "utils/log.h"

#include <QDir>
#include <QFile>

namespace {

// The asset folder, empty until setAssetRoot; while it is empty, folder paths stay relative to the
// current directory.
QString &root()
{
    static QString folder;
    return folder;
}

} // namespace

void AssetUtils::setAssetRoot(const QString &folder)
{
    root() = folder;
}

QString AssetUtils::assetRoot()
{
    return root();
}

QString AssetUtils::assetFilePath(const QString &assetPath)
{
    const QString builtIn = QStringLiteral(":/") + assetPath;
    if (QFile::exists(builtIn))
        return builtIn;
    return QDir(root()).filePath(assetPath);
}

QUrl AssetUtils::assetUrl(const QString &assetPath)
{
    const QString path = assetFilePath(assetPath);
    // A resource path ":/assets/svg/x.svg" becomes "qrc:/assets/svg/x.svg"; any other path becomes
    // a file: URL.
    if (path.startsWith(QStringLiteral(":/")))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

std::optional<QByteArray> AssetUtils::loadAssetImageAsUint8List(const QString &assetPath)
{
    // Any kind of asset is read, whatever its type, and the whole file is returned.
    QFile file(assetFilePath(assetPath));
    if (!file.open(QIODevice::ReadOnly)) {
        Log::e(QStringLiteral("加载图片失败: ") + assetPath + QStringLiteral(": ") + file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

QString getAssetImage(const QString &name)
{
    return QStringLiteral("assets/images/") + name + QStringLiteral(".webp");
}

QString getAssetSvg(const QString &name)
{
    return QStringLiteral("assets/svg/") + name + QStringLiteral(".svg");
}
