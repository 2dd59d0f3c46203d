#pragma once

// FileIconEngine: an icon that reads its picture file only when the icon is
// first drawn or measured, not when it is made. The window's icon is set
// before the first frame; reading and decoding it would stand in that
// frame's way.

#include <QIcon>
#include <QIconEngine>
#include <QString>

#include <optional>

class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(QString path);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QString key() const override;
    QIconEngine *clone() const override;

    // Whether the file has been read yet.
    bool isLoaded() const { return _icon.has_value(); }

private:
    QIcon &_loaded();

    QString _path;
    std::optional<QIcon> _icon;
};
