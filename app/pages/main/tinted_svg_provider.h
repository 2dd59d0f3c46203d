#pragma once

// TintedSvgProvider: SVG pictures recoloured in one colour (every drawn pixel
// takes the colour, its coverage kept), for the tab bar's icons.
//
// QML: "image://tint/<AARRGGBB>/<asset path>", e.g.
// "image://tint/FFF1F4F2/assets/svg/icon_tab_home_unselect.svg". The picture
// is drawn at the requested size (sourceSize), else at its own size.

#include <QColor>
#include <QQuickImageProvider>
#include <QString>

#include <optional>

class TintedSvgProvider : public QQuickImageProvider {
public:
    static constexpr const char *kName = "tint";

    TintedSvgProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The colour and asset path of an id; nullopt when the id is not one.
    struct Request {
        QColor color;
        QString assetPath;
    };
    static std::optional<Request> parse(const QString &id);
    // The SVG bytes of `assetPath` drawn at `size` in `color`; a null image when
    // the picture cannot be read.
    static QImage render(const QByteArray &svg, QSize size, const QColor &color);
};
