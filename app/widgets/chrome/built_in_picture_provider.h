#pragma once

// BuiltInPictureProvider: the library's own pictures, raster ones decoded by
// the reader their file name names, drawings (".svg") painted by QtSvg's
// renderer.
//
// QML: "image://builtin/<asset path>", e.g.
// "image://builtin/assets/svg/app_icon.svg". An Image with a plain file
// or qrc source makes Qt Quick load every image format plug-in (and the
// libraries they need) to learn which suffixes exist; the splash screen's
// first frame cannot wait for that, so its picture comes through here. The
// picture is scaled into the requested size (sourceSize), its shape kept.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include <optional>

class QSvgRenderer;

class BuiltInPictureProvider : public QQuickImageProvider {
public:
    static constexpr const char *kName = "builtin";

    BuiltInPictureProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The address of a built-in picture, e.g. for "assets/images/app_icon.webp".
    static QUrl url(const QString &assetPath);
    // The asset path and format of an id; nullopt for anything outside the
    // asset folder or without a file suffix.
    struct Request {
        QString assetPath;
        QByteArray format;
    };
    static std::optional<Request> parse(const QString &id);
    // The picture at `filePath` in `format`, scaled into `requestedSize` when
    // it is valid; a null image when it cannot be read.
    static QImage read(const QString &filePath, const QByteArray &format, const QSize &requestedSize);
    // The drawing `renderer` holds, painted at `size` on a clear picture; a
    // null image when `size` is empty.
    static QImage paint(QSvgRenderer &renderer, const QSize &size);
};
