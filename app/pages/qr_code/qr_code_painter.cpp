/*
 * Turns text into a QR module grid with libqrencode and paints that grid on a white square,
 * through a given QPainter, into a new QImage or as a QML item. encodeQrCode runs once per text
 * change: QrCodeView caches the modules, and each paint only scales them to the item's current
 * size. paintQrCode uses the top-left square of its area, leaves a margin on each side and rounds
 * every cell edge to whole pixels.
 */
#include "pages/qr_code/qr_code_painter.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

QrModules encodeQrCode(const QString &text)
{
    const QByteArray data = text.toUtf8();
    QrModules out;
    // Empty text yields width 0, which paintQrCode draws as a blank white square.
    if (data.isEmpty())
        return out;
    // Version 0 lets libqrencode pick the smallest symbol that fits; the final 1 keeps letter
    // case. The unique_ptr frees the code on every return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return out;
    out.width = code->width;
    out.dark.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = (code->data[i] & 1) != 0;
    return out;
}

qreal qrQuietMargin(qreal side)
{
    // For a 200-pixel side: 200 * 10 / 200 = 10 pixels on each side.
    return side * 10 / 200;
}

void paintQrCode(QPainter &painter, const QrModules &modules, const QRectF &area)
{
    const qreal side = std::min(area.width(), area.height());
    const QRectF square(area.topLeft(), QSizeF(side, side));
    painter.save();
    // Antialiasing is off so the rounded cell edges stay crisp instead of blending into grey
    // seams.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(square, Qt::white);
    if (modules.width > 0) {
        const qreal margin = qrQuietMargin(side);
        // Example: side 200 and width 21 give margin 10 and cell 180 / 21 ≈ 8.57, so edges round
        // to 10, 19, 27, 36 and so on.
        const qreal cell = (side - 2 * margin) / modules.width;
        // Every module spans from its own rounded edge to the next one's, so
        // neighbours meet without a gap.
        const auto edge = [&](qreal origin, int index) { return std::round(origin + margin + index * cell); };
        for (int y = 0; y < modules.width; ++y) {
            const qreal top = edge(square.top(), y);
            const qreal bottom = edge(square.top(), y + 1);
            for (int x = 0; x < modules.width; ++x) {
                if (!modules.isDark(x, y))
                    continue;
                const qreal left = edge(square.left(), x);
                painter.fillRect(QRectF(left, top, edge(square.left(), x + 1) - left, bottom - top), Qt::black);
            }
        }
    }
    painter.restore();
}

QImage paintQrCode(const QrModules &modules, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    // The image is filled white first so that any part outside the painted square is never left
    // uninitialised.
    image.fill(Qt::white);
    QPainter painter(&image);
    paintQrCode(painter, modules, QRectF(0, 0, side, side));
    return image;
}

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Declared opaque: paint fills its square with white before drawing any module.
    setOpaquePainting(true);
}

void QrCodeView::setText(const QString &text)
{
    // Setting the same text again encodes nothing and emits no signal.
    if (text == _text)
        return;
    _text = text;
    // Encoding happens here, once per change, so paint only draws.
    _modules = encodeQrCode(text);
    emit textChanged();
    update();
}

void QrCodeView::paint(QPainter *painter)
{
    paintQrCode(*painter, _modules, QRectF(0, 0, width(), height()));
}

#include "moc_qr_code_painter.cpp"
