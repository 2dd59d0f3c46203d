#include "pages/main/tinted_svg_provider.h"

#include "utils/asset_utils.h"
#include "utils/log.h"
#include "widgets/chrome/built_in_picture_provider.h"

#include <QPainter>
#include <QSvgRenderer>

TintedSvgProvider::TintedSvgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

std::optional<TintedSvgProvider::Request> TintedSvgProvider::parse(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    // The colour must be exactly eight characters long: "FFF1F4F2/assets/a.svg" has its slash at
    // 8, while "FFF/assets/a.svg" is rejected.
    if (slash != 8)
        return std::nullopt;
    bool ok = false;
    // A character that is not hexadecimal sets ok to false.
    const QRgb argb = id.left(8).toUInt(&ok, 16);
    const QString path = id.mid(slash + 1);
    // Only the library's own pictures, never a path out of the asset folder.
    if (!ok || !path.startsWith(QStringLiteral("assets/")) || path.contains(QStringLiteral("..")))
        return std::nullopt;
    return Request{QColor::fromRgba(argb), path};
}

QImage TintedSvgProvider::render(const QByteArray &svg, QSize size, const QColor &color)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    if (!size.isValid() || size.isEmpty())
        size = renderer.defaultSize();
    QImage image = BuiltInPictureProvider::paint(renderer, size);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    // SourceIn takes the colour of the fill and the alpha of what is already drawn, so transparent
    // pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QImage TintedSvgProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const auto request = parse(id);
    QImage image;
    if (request) {
        QByteArray svg;
        // A missing asset leaves svg empty, so the renderer is invalid and the request is logged
        // as failed.
        if (const auto bytes = AssetUtils::loadAssetImageAsUint8List(request->assetPath))
            svg = *bytes;
        image = render(svg, requestedSize, request->color);
    }
    if (image.isNull())
        Log::e(QStringLiteral("[TintedSvgProvider] 图标加载失败: ") + id);
    if (size != nullptr)
        *size = image.size();
    return image;
}
