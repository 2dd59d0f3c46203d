/*
 * Prepares a QML engine for the media views. It installs a factory that gives every network
 * manager its own disk cache in one shared folder, capped at kMaxCacheBytes, and registers the
 * thumbnail image provider. install() adds each piece only when the engine lacks it, so repeated
 * calls, or an engine that already has a factory, change nothing.
 */
#include "widgets/media/media_support.h"

#include "widgets/media/media_thumbnail_provider.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QStandardPaths>

CachedNetworkFactory::CachedNetworkFactory(QString cacheFolder) : _cacheFolder(std::move(cacheFolder)) {}

QString CachedNetworkFactory::defaultCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("VrelPellora/images"));
}

QNetworkAccessManager *CachedNetworkFactory::create(QObject *parent)
{
    // Called on the engine's loader threads: everything here is made fresh.
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    // Every manager made by one factory writes into this same folder.
    cache->setCacheDirectory(_cacheFolder);
    // 100 × 1024 × 1024 = 104857600 bytes. Beyond this size the cache expires entries.
    cache->setMaximumCacheSize(kMaxCacheBytes);
    manager->setCache(cache);
    return manager;
}

void MediaSupport::install(QQmlEngine *engine)
{
    if (engine == nullptr)
        return;
    if (engine->networkAccessManagerFactory() == nullptr) {
        // The engine does not own its factory: it goes with the engine.
        auto *factory = new CachedNetworkFactory(CachedNetworkFactory::defaultCacheFolder());
        engine->setNetworkAccessManagerFactory(factory);
        // The engine does not delete its factory, so without this the factory would leak. It is
        // deleted once the engine is destroyed.
        QObject::connect(engine, &QObject::destroyed, [factory] { delete factory; });
    }
    // The check avoids registering the name twice. The engine takes ownership of the new provider.
    if (engine->imageProvider(QLatin1String(MediaThumbnailProvider::kName)) == nullptr)
        engine->addImageProvider(QLatin1String(MediaThumbnailProvider::kName), new MediaThumbnailProvider());
}
