/*
 * Maps an asset path to its QML URL; an empty path gives an empty URL.
 */
#include "utils/asset_source.h"

#include "utils/asset_utils.h"

QUrl assetSource(const QString &assetPath)
{
    if (assetPath.isEmpty())
        return {};
    return AssetUtils::assetUrl(assetPath);
}
