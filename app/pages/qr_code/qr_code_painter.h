#pragma once

// The QR code of a text as the QR dialog draws it.
//  - QrModules: the symbol's dark modules, from libqrencode with the version
//    chosen for the data, error-correction level L and case kept.
//  - paintQrCode: the symbol on white, square black modules without gaps, a
//    quiet margin of 10 per 200 of the side on every side.
//  - QrCodeView: a QML item that paints the QR code of its `text` to fill its
//    square.

#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

#include <vector>

struct QrModules {
    int width = 0;
    std::vector<bool> dark; // row by row

    bool isDark(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
    bool operator==(const QrModules &) const = default;
};

// The symbol of `text` (UTF-8); empty (width 0) when it cannot be encoded.
QrModules encodeQrCode(const QString &text);

// The quiet margin for a side of `side`: 10 per 200.
qreal qrQuietMargin(qreal side);
// Paints `modules` into `area` (its square from the top left corner).
void paintQrCode(QPainter &painter, const QrModules &modules, const QRectF &area);
// The symbol drawn on a `side` × `side` picture.
QImage paintQrCode(const QrModules &modules, int side);

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ moduleCount NOTIFY textChanged)

public:
    explicit QrCodeView(QQuickItem *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    int moduleCount() const { return _modules.width; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString _text;
    QrModules _modules;
};
