#include "utils/asset_utils.h"

#include "utils/log.h"

#include <QDir>
#include <QFile>

namespace {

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

QUrl AssetUtils::assetUrl(const QString &assetPath)
{
    return QUrl::fromLocalFile(QDir(root()).filePath(assetPath));
}

std::optional<QByteArray> AssetUtils::loadAssetImageAsUint8List(const QString &assetPath)
{
    QFile file(QDir(root()).filePath(assetPath));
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
