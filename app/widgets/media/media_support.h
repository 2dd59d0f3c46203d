#pragma once

// What the media views need of the QML engine: network pictures through a
// network manager with a disk cache (each picture downloaded once and kept,
// at most 100 MiB, in the per-user cache folder), and the thumbnails of
// picked media. install() sets both up on the running app's engine.

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class QQmlEngine;

class CachedNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kMaxCacheBytes = 100 * 1024 * 1024;

    explicit CachedNetworkFactory(QString cacheFolder);
    QNetworkAccessManager *create(QObject *parent) override;

    const QString &cacheFolder() const { return _cacheFolder; }
    // <generic cache location>/VrelPellora/images
    static QString defaultCacheFolder();

private:
    QString _cacheFolder;
};

class MediaSupport {
public:
    // Once per engine: an engine that has them keeps its own.
    static void install(QQmlEngine *engine);
};
