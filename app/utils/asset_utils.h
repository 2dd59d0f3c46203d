#pragma once

// Paths of the library's installed assets: "assets/images/<name>.webp" and
// "assets/svg/<name>.svg" inside the asset folder of the engine project
// (data/app_assets beside the program).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class AssetUtils {
public:
    static void setAssetRoot(const QString &folder);
    static QString assetRoot();

    // A file URL of an asset path, for QML.
    static QUrl assetUrl(const QString &assetPath);
    // The bytes of an asset, or nullopt after the error line "加载图片失败: ".
    static std::optional<QByteArray> loadAssetImageAsUint8List(const QString &assetPath);
};

QString getAssetImage(const QString &name);
QString getAssetSvg(const QString &name);
