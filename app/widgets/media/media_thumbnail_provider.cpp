#include "widgets/media/media_thumbnail_provider.h"

#include "widgets/media/media_files.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMediaPlayer>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>

namespace {

constexpr int kVideoLimitMs = 5000;

class ThumbnailResponse : public QQuickImageResponse {
public:
    void finishWith(const QImage &image, const QString &error)
    {
        if (_finished)
            return;
        _finished = true;
        _image = image;
        _error = error;
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override { return _error; }

private:
    bool _finished = false;
    QImage _image;
    QString _error;
};

QImage decodeJpeg(const std::optional<QByteArray> &bytes)
{
    return bytes ? QImage::fromData(*bytes, "JPEG") : QImage();
}

std::optional<QByteArray> encodeJpeg(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85))
        return std::nullopt;
    return bytes;
}

// The first frame of a video, on the main thread.
class VideoFrameGrab : public QObject {
public:
    VideoFrameGrab(const QString &path, ThumbnailResponse *response) : _response(response)
    {
        _player.setVideoSink(&_sink);
        connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            const QImage image = frame.toImage();
            if (image.isNull())
                return;
            done(decodeJpeg(encodeJpeg(MediaThumbnailProvider::coverSquare(image))), QString());
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) { done(QImage(), message); });
        QTimer::singleShot(kVideoLimitMs, this, [this] { done(QImage(), QStringLiteral("no video frame in time")); });
        _player.setSource(QUrl::fromLocalFile(path));
        _player.play();
    }

private:
    void done(const QImage &image, const QString &error)
    {
        _player.stop();
        if (_response)
            _response->finishWith(image, image.isNull() && error.isEmpty() ? QStringLiteral("no thumbnail") : error);
        deleteLater();
    }

    QPointer<ThumbnailResponse> _response;
    QMediaPlayer _player;
    QVideoSink _sink;
};

} // namespace

QUrl MediaThumbnailProvider::urlFor(const QString &path)
{
    return QUrl(QStringLiteral("image://%1/%2")
                    .arg(QString::fromLatin1(kName), QString::fromLatin1(QUrl::toPercentEncoding(path))));
}

QString MediaThumbnailProvider::pathOf(const QString &id)
{
    return QUrl::fromPercentEncoding(id.toUtf8());
}

QImage MediaThumbnailProvider::coverSquare(const QImage &image)
{
    if (image.isNull())
        return image;
    const QImage scaled = image.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - kSide) / 2, (scaled.height() - kSide) / 2, kSide, kSide);
}

std::optional<QByteArray> MediaThumbnailProvider::pictureThumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // Read only as much as the thumbnail needs.
        reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return encodeJpeg(coverSquare(image));
}

QQuickImageResponse *MediaThumbnailProvider::requestImageResponse(const QString &id, const QSize &)
{
    auto *response = new ThumbnailResponse();
    const QString path = pathOf(id);
    if (MediaFiles::isVideoFile(path)) {
        // QMediaPlayer lives on the main thread.
        QPointer<ThumbnailResponse> guard(response);
        QMetaObject::invokeMethod(
            qApp,
            [guard, path] {
                if (guard)
                    new VideoFrameGrab(path, guard.data());
            },
            Qt::QueuedConnection);
        return response;
    }
    auto *watcher = new QFutureWatcher<QImage>();
    QPointer<ThumbnailResponse> guard(response);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [watcher, guard] {
        const QImage image = watcher->result();
        if (guard)
            guard->finishWith(image, image.isNull() ? QStringLiteral("cannot read the picture") : QString());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([path] { return decodeJpeg(pictureThumbnail(path)); }));
    return response;
}
