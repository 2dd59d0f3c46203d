#include "widgets/chrome/built_in_picture_provider.h"

#include "utils/asset_utils.h"
#include "utils/log.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

BuiltInPictureProvider::BuiltInPictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QUrl BuiltInPictureProvider::url(const QString &assetPath)
{
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kName), assetPath));
}

std::optional<BuiltInPictureProvider::Request> BuiltInPictureProvider::parse(const QString &id)
{
    // Only the library's own pictures, never a path out of the asset folder.
    if (!id.startsWith(QStringLiteral("assets/")) || id.contains(QStringLiteral("..")))
        return std::nullopt;
    // The suffix is the text after the last dot, so "assets/images/a.PNG" gives "png"; a name
    // without a dot gives an empty suffix and is refused.
    const QString suffix = QFileInfo(id).suffix().toLower();
    if (suffix.isEmpty())
        return std::nullopt;
    return Request{id, suffix.toLatin1()};
}

namespace {

QSize scaledInto(const QSize &own, const QSize &requestedSize)
{
    // An unset or zero requested size keeps the picture's own size; e.g. own 200x100 fitted into
    // 50x50 gives 50x25.
    if (requestedSize.isValid() && !requestedSize.isEmpty() && own.isValid() && !own.isEmpty())
        return own.scaled(requestedSize, Qt::KeepAspectRatio);
    return own;
}

// A drawing, painted by QtSvg's renderer itself rather than through the
// image reader's plug-in.
QImage paintDrawing(const QString &filePath, const QSize &requestedSize)
{
    QSvgRenderer renderer(filePath);
    if (!renderer.isValid())
        return {};
    return BuiltInPictureProvider::paint(renderer, scaledInto(renderer.defaultSize(), requestedSize));
}

} // namespace

QImage BuiltInPictureProvider::paint(QSvgRenderer &renderer, const QSize &size)
{
    if (size.isEmpty())
        return {};
    // The transparent fill keeps the parts the drawing does not cover clear rather than leaving
    // the pixels uninitialised.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage BuiltInPictureProvider::read(const QString &filePath, const QByteArray &format, const QSize &requestedSize)
{
    if (format == "svg")
        return paintDrawing(filePath, requestedSize);
    QImageReader reader(filePath, format);
    // The named format only: guessing would load every other reader.
    reader.setAutoDetectImageFormat(false);
    // The size comes from the file's header before read(), so setScaledSize can take effect while
    // decoding; it is set only when scaling changes the size.
    const QSize own = reader.size();
    if (const QSize size = scaledInto(own, requestedSize); size != own)
        reader.setScaledSize(size);
    return reader.read();
}

QImage BuiltInPictureProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto request = parse(id))
        image = read(AssetUtils::assetFilePath(request->assetPath), request->format, requestedSize);
    if (image.isNull())
        Log::e(QStringLiteral("[BuiltInPictureProvider] 图片加载失败: ") + id);
    // The size pointer may be null; a failed load reports an empty size.
    if (size != nullptr)
        *size = image.size();
    return image;
}
