#pragma once

// LottieRecolor: Qt Lottie has no way to override one fill's colour, so the
// loading animation is recoloured by patching its JSON: the layer named by the
// first step of the path, the group named by the next ones, the fill named by
// the last; its colour becomes a static one. The patched document is handed
// to LottieAnimation as a data: URL (kept per colour).

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

#include <optional>

class LottieRecolor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static const QUrl &loadingSource();
    // "形状图层 3" › "椭圆 1" › "填充 1"
    static const QStringList &loadingFillPath();

    // The patched document, or nullopt when the JSON is unreadable or the path
    // is not found.
    static std::optional<QByteArray> recolor(const QByteArray &json, const QStringList &path, const QColor &color);

    // The loading animation, recoloured when `color` is valid; the original
    // when it is not or when patching fails.
    Q_INVOKABLE QUrl loading(const QColor &color);
    Q_INVOKABLE QUrl original() const { return loadingSource(); }

private:
    QHash<QRgb, QUrl> _cache;
};
