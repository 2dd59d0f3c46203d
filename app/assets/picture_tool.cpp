// Renders one of our drawings (SVG) into a raster picture the app ships, at
// build time:
//   vrel_picture_tool <drawing.svg> <picture> <width>x<height>[,<width>x<height>...] [quality]
// The picture's format follows its file name: .ico holds one PNG image per
// size (up to 256×256); any other format takes exactly one size and is written
// by Qt's image writer (webp at the given quality, 100 lossless).

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "vrel_picture_tool: %s\n", qPrintable(message));
    return 1;
}

std::optional<std::vector<QSize>> parseSizes(const QString &text)
{
    std::vector<QSize> sizes;
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QStringList parts = item.split(QLatin1Char('x'));
        bool widthOk = false;
        bool heightOk = false;
        const int width = parts.value(0).toInt(&widthOk);
        const int height = parts.value(1).toInt(&heightOk);
        if (parts.size() != 2 || !widthOk || !heightOk || width <= 0 || height <= 0)
            return std::nullopt;
        sizes.emplace_back(width, height);
    }
    return sizes;
}

QImage render(QSvgRenderer &drawing, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing.render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

void putLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void putLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// An icon file: header, one directory entry per image, then the images as PNG.
std::optional<QByteArray> iconFile(QSvgRenderer &drawing, const std::vector<QSize> &sizes)
{
    std::vector<QByteArray> images;
    for (const QSize &size : sizes) {
        if (size.width() > 256 || size.height() > 256)
            return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!render(drawing, size).save(&buffer, "PNG"))
            return std::nullopt;
        images.push_back(png);
    }
    QByteArray out;
    putLe16(out, 0); // reserved
    putLe16(out, 1); // icon
    putLe16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.append(char(sizes[i].width() == 256 ? 0 : sizes[i].width()));
        out.append(char(sizes[i].height() == 256 ? 0 : sizes[i].height()));
        out.append(char(0)); // no palette
        out.append(char(0)); // reserved
        putLe16(out, 1);     // planes
        putLe16(out, 32);    // bits per pixel
        putLe32(out, quint32(images[i].size()));
        putLe32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : images)
        out.append(png);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || args.size() > 5)
        return fail(QStringLiteral("usage: vrel_picture_tool <drawing.svg> <picture> <WxH>[,<WxH>...] [quality]"));
    const QString source = args.at(1);
    const QString target = args.at(2);
    const std::optional<std::vector<QSize>> sizes = parseSizes(args.at(3));
    if (!sizes)
        return fail(QStringLiteral("bad sizes ") + args.at(3));
    bool qualityOk = true;
    const int quality = args.size() == 5 ? args.at(4).toInt(&qualityOk) : 100;
    if (!qualityOk || quality < 0 || quality > 100)
        return fail(QStringLiteral("bad quality ") + args.at(4));

    QSvgRenderer drawing(source);
    if (!drawing.isValid())
        return fail(QStringLiteral("cannot read the drawing ") + source);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    if (target.endsWith(QLatin1String(".ico"))) {
        const std::optional<QByteArray> icon = iconFile(drawing, *sizes);
        if (!icon)
            return fail(QStringLiteral("cannot make the icon ") + target);
        file.write(*icon);
    } else {
        if (sizes->size() != 1)
            return fail(QStringLiteral("one size for ") + target);
        QImageWriter writer(&file, QFileInfo(target).suffix().toLatin1());
        writer.setQuality(quality);
        if (!writer.write(render(drawing, sizes->front())))
            return fail(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + writer.errorString());
    }
    if (!file.commit())
        return fail(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    return 0;
}
