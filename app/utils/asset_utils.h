#pragma once

// Paths of the library's assets: "assets/images/<name>.webp",
// "assets/svg/<name>.svg", ... An asset built into the library (qrc:/assets/...)
// is used first; the rest come from the asset folder of the engine project
// (data/app_assets beside the program).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class AssetUtils {
public:
    static void setAssetRoot(const QString &folder);
    static QString assetRoot();

    // The file of an asset path: the built-in resource (":/...") when there is one,
    // else the file in the asset folder.
    static QString assetFilePath(const QString &assetPath);
    // The URL of an asset path, for QML (qrc: for built-in assets, else file:).
    static QUrl assetUrl(const QString &assetPath);
    // The bytes of an asset, or nullopt after the error line "加载图片失败: ".
    static std::optional<QByteArray> loadAssetImageAsUint8List(const QString &assetPath);
};

QString getAssetImage(const QString &name);
QString getAssetSvg(const QString &name);
