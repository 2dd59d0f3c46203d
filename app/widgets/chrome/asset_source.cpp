/*
 * Resolves an asset path to a qrc URL when the file is in the compiled resources, otherwise to
 * AssetUtils' URL; an empty path gives an empty URL.
 */
#include "widgets/chrome/asset_source.h"

#include "utils/asset_utils.h"

#include <QFile>

QUrl assetSource(const QString &assetPath)
{
    if (assetPath.isEmpty())
        return {};
    if (QFile::exists(QStringLiteral(":/") + assetPath))
        return QUrl(QStringLiteral("qrc:/") + assetPath);
    return AssetUtils::assetUrl(assetPath);
}
