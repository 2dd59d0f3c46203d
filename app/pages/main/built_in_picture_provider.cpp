#include "pages/main/built_in_picture_provider.h"

#include "utils/asset_utils.h"
#include "utils/log.h"

#include <QFileInfo>
#include <QImageReader>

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
    const QString suffix = QFileInfo(id).suffix().toLower();
    if (suffix.isEmpty())
        return std::nullopt;
    // The lower-cased suffix is the decoder's format name: "assets/icons/Logo.PNG" asks for "png".
    return Request{id, suffix.toLatin1()};
}

QImage BuiltInPictureProvider::read(const QString &filePath, const QByteArray &format, const QSize &requestedSize)
{
    QImageReader reader(filePath, format);
    // The named format only: guessing would load every other reader.
    reader.setAutoDetectImageFormat(false);
    const QSize own = reader.size();
    // Scaling keeps the aspect ratio inside the requested box: a 200x100 picture asked for at
    // 50x50 decodes as 50x25; an invalid or empty size on either side loads it at full size.
    if (requestedSize.isValid() && !requestedSize.isEmpty() && own.isValid() && !own.isEmpty())
        reader.setScaledSize(own.scaled(requestedSize, Qt::KeepAspectRatio));
    return reader.read();
}

QImage BuiltInPictureProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto request = parse(id))
        image = read(AssetUtils::assetFilePath(request->assetPath), request->format, requestedSize);
    if (image.isNull())
        Log::e(QStringLiteral("[BuiltInPictureProvider] 图片加载失败: ") + id);
    // Set even on failure, when the null image reports an empty size.
    if (size != nullptr)
        *size = image.size();
    return image;
}
