#include "widgets/media/media_thumbnail_provider.h"

#include "widgets/media/media_files.h"
#include "widgets/media/video_backend_loader.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QTimer>
#include <QtConcurrent>

namespace {

constexpr int kVideoLimitMs = 5000;

class ThumbnailResponse : public QQuickImageResponse {
public:
    void finishWith(const QImage &image, const QString &error)
    {
        // The first result wins, whether it is a frame, a failure or the timeout; later calls are
        // ignored, so finished() is emitted once.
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
    // An empty optional becomes a null image, which the callers treat as failure.
    return bytes ? QImage::fromData(*bytes, "JPEG") : QImage();
}

std::optional<QByteArray> encodeJpeg(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // RGB32 drops any alpha channel before saving at quality 85 (on a 0–100 scale).
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85))
        return std::nullopt;
    return bytes;
}

// The first frame of a video, on the main thread, through the video plug-in.
class VideoFrameGrab : public QObject {
public:
    VideoFrameGrab(const QString &path, ThumbnailResponse *response) : _response(response)
    {
        // The timer starts before anything else, so even an open() that never answers ends within
        // 5000 ms. It is parented to this object and dies with it.
        QTimer::singleShot(kVideoLimitMs, this, [this] { done(QImage(), QStringLiteral("no video frame in time")); });
        VideoBackend *backend = VideoBackendLoader::backend();
        if (backend == nullptr) {
            // done() only schedules deletion, so it is valid to call it from the constructor.
            done(QImage(), QStringLiteral("no video support"));
            return;
        }
        _playback = backend->openPlayback();
        _playback->open(
            path,
            [this] {
                const QImage image = _playback->firstFrameImage();
                // The frame goes through the same crop–encode–decode path as a picture. A null
                // frame therefore ends as a null image.
                done(decodeJpeg(encodeJpeg(MediaThumbnailProvider::coverSquare(image))), QString());
            },
            [this](const QString &message) { done(QImage(), message); });
    }

private:
    void done(const QImage &image, const QString &error)
    {
        if (_done)
            return;
        _done = true;
        // _playback is still null when there was no backend.
        if (_playback)
            _playback->stop();
        if (_response)
            _response->finishWith(image, image.isNull() && error.isEmpty() ? QStringLiteral("no thumbnail") : error);
        deleteLater();
    }

    QPointer<ThumbnailResponse> _response;
    std::unique_ptr<VideoPlayback> _playback;
    bool _done = false;
};

} // namespace

QUrl MediaThumbnailProvider::urlFor(const QString &path)
{
    // "/a b/x.png" becomes "%2Fa%20b%2Fx.png": the slashes are encoded too, so the whole path sits
    // in one segment after the provider name.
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
    // Example: 600×400 expands to 450×300, and the copy starts at x = 75, y = 0.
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
        // The request may arrive off the main thread. Queuing the call onto qApp runs the grab on
        // the main thread.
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
    // The whole read runs on the thread pool. The watcher delivers the result and then deletes
    // itself.
    watcher->setFuture(QtConcurrent::run([path] { return decodeJpeg(pictureThumbnail(path)); }));
    return response;
}
