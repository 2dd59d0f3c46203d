/*
 * Implements the feedback form's media: a default video player on the plug-in backend with a time
 * limit for its first frame, a replaceable factory that makes players, and the controllers behind
 * the thumbnail, the full-screen player and the picture viewer. The thumbnail controller starts
 * its player only once QML has completed the component, then switches between spinner, video
 * frame, picture thumbnail and file icon on the player's prepared() and failed(). A tap on a ready
 * video opens the full-screen player. Full-screen bodies go through OverlayService with a barrier
 * that does not close on a tap, and their controller is put in the entry's owned list.
 */
#include "features_shared/media/feedback_media.h"

#include "common/dialog/overlay_service.h"
#include "vrel_async/clock.h"
#include "vrel_async/shared_task.h"
#include "widgets/media/media_thumbnail_provider.h"
#include "widgets/media/video_backend_loader.h"

#include <QImageReader>

namespace {

// The barrier under the full-screen viewer and player: black at 87 %.
const QColor kBarrier = QColor::fromRgba(0xDE000000);

// The default player: the video plug-in's playback, given up when its first
// frame has not come within the limit.
class PlugInVideoPlayer : public FeedbackVideoPlayer {
public:
    PlugInVideoPlayer(const QString &path, QObject *owner) : FeedbackVideoPlayer(owner), _path(path) {}

    // The limit is armed before the backend is asked, so a playback that answers neither success
    // nor error still ends in failed() after kPrepareLimit.
    void initialize() override
    {
        _limit = vrel::async::Clock::instance().schedule(
            kPrepareLimit,
            [this] {
                // A playback that was prepared first makes this a no-op, even if the cancel below
                // came too late.
                if (!_prepared)
                    _fail();
            },
            this);
        VideoBackend *backend = VideoBackendLoader::backend();
        // With no backend there is nothing to open; the queued call makes failed() arrive after
        // initialize() has returned, so a listener that deletes the player does not do so inside
        // this call.
        if (backend == nullptr) {
            // Reported from the event loop, as a player's own failure would be.
            QMetaObject::invokeMethod(
                this, [this] { _fail(); }, Qt::QueuedConnection);
            return;
        }
        _playback = backend->openPlayback();
        // Both routes end in the shared handlers: success marks the player prepared and stops the
        // limit, and any error goes to _fail().
        _playback->open(
            _path,
            [this] {
                _prepared = true;
                if (_limit)
                    _limit->cancel();
                emit prepared();
            },
            [this](const QString &) { _fail(); });
    }
    void setVideoSink(QObject *sink) override
    {
        if (_playback)
            _playback->setVideoSink(sink);
    }
    void setLooping(bool looping) override
    {
        if (_playback)
            _playback->setLooping(looping);
    }
    void play() override
    {
        if (_playback)
            _playback->play();
    }
    void stop() override
    {
        if (_playback)
            _playback->stop();
    }

private:
    // The limit, the backend's error callback and a missing backend can each land here; the
    // _failed flag makes failed() fire at most once per player.
    void _fail()
    {
        if (_failed)
            return;
        _failed = true;
        if (_playback)
            _playback->stop();
        emit failed();
    }

    QString _path;
    std::unique_ptr<VideoPlayback> _playback;
    bool _prepared = false;
    bool _failed = false;
    std::shared_ptr<vrel::async::TimerHandle> _limit;
};

// A function-local static, built on first use; while it holds an empty function, create() makes
// the plug-in player.
FeedbackVideoPlayer::Factory &factorySlot()
{
    static FeedbackVideoPlayer::Factory factory;
    return factory;
}

} // namespace

FeedbackVideoPlayer *FeedbackVideoPlayer::create(const QString &path, QObject *owner)
{
    // An empty std::function converts to false, so only an installed factory is used.
    if (const Factory &factory = factorySlot())
        return factory(path, owner);
    return new PlugInVideoPlayer(path, owner);
}

FeedbackVideoPlayer::Factory FeedbackVideoPlayer::useFactory(Factory factory)
{
    // The slot is moved out before it is replaced, so a test can hand the returned factory back to
    // useFactory and restore the earlier state; an empty factory brings back the plug-in player.
    Factory previous = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return previous;
}

namespace FeedbackMedia {

bool canDecodePicture(const QString &path)
{
    QImageReader reader(path);
    return reader.canRead();
}

QUrl playerBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/features_shared/media/FeedbackVideoPlayerDialog.qml"));
}

QUrl pictureViewerBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/features_shared/media/FeedbackPictureViewer.qml"));
}

namespace {

// The barrier does not close the dialog on a tap, so only the body's controller closes it through
// close().
QCoro::Task<> showFullScreen(QUrl body, OverlayBodyController *controller)
{
    OverlayDialog dialog;
    dialog.body = std::move(body);
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.maskColor = kBarrier;
    dialog.maskDismiss = false;
    dialog.animated = false;
    dialog.owned = {controller};
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    // Awaiting the entry's result makes both callers complete only when the dialog closes.
    co_await entry->result();
}

} // namespace

QCoro::Task<> showVideoPlayer(QString path)
{
    co_await showFullScreen(playerBody(), new FeedbackVideoPlayerController(path));
}

QCoro::Task<> showFeedbackMediaViewer(QString path, bool isImage)
{
    if (!isImage) {
        co_await showVideoPlayer(std::move(path));
        co_return;
    }
    co_await showFullScreen(pictureViewerBody(), new FeedbackPictureViewerController(path));
}

} // namespace FeedbackMedia

FeedbackMediaPreviewController::FeedbackMediaPreviewController(QObject *parent) : QObject(parent) {}

// Equal values emit nothing. The player and the decodability are worked out once, in
// componentComplete(), and a later path does not redo them.
void FeedbackMediaPreviewController::setPath(const QString &path)
{
    if (path == _path)
        return;
    _path = path;
    emit changed();
}

void FeedbackMediaPreviewController::setIsImage(bool isImage)
{
    if (isImage == _isImage)
        return;
    _isImage = isImage;
    emit changed();
}

// The URL stays empty before completion, while the video loads, once a frame can show, or when the
// file is no picture. Example: a video whose player failed and whose content QImageReader cannot
// read gives an empty URL, and showsFileIcon() is true.
QUrl FeedbackMediaPreviewController::pictureSource() const
{
    if (!_complete || _isVideoLoading || isVideoReady() || !_pictureDecodable)
        return {};
    return MediaThumbnailProvider::urlFor(_path);
}

bool FeedbackMediaPreviewController::showsFileIcon() const
{
    return _complete && !_isVideoLoading && !isVideoReady() && !_pictureDecodable;
}

// QML sets path and isImage before this runs, so both hold their final values; pictures are
// checked at once and need no player.
void FeedbackMediaPreviewController::componentComplete()
{
    _complete = true;
    if (_isImage) {
        _pictureDecodable = FeedbackMedia::canDecodePicture(_path);
        emit changed();
        return;
    }
    _initializeVideo();
}

void FeedbackMediaPreviewController::_initializeVideo()
{
    // The player is parented to this controller, so it goes with the thumbnail even while it is
    // still preparing.
    FeedbackVideoPlayer *player = FeedbackVideoPlayer::create(_path, this);
    _player = player;
    _isVideoLoading = true;
    connect(player, &FeedbackVideoPlayer::prepared, this, [this, player] {
        // Signals from a player that is no longer the current one are ignored.
        if (player != _player)
            return;
        _isVideoLoading = false;
        _isVideoReady = true;
        // A sink attached before the first frame was only stored; it is handed to the player here.
        if (_sink)
            player->setVideoSink(_sink);
        emit changed();
    });
    connect(player, &FeedbackVideoPlayer::failed, this, [this, player] {
        if (player != _player)
            return;
        // _player is cleared first, so isVideoReady() turns false at once; deleteLater() is used
        // because this runs inside the player's own signal.
        _player = nullptr;
        player->deleteLater();
        _isVideoLoading = false;
        _isVideoReady = false;
        // The picture path: a video shows the file icon there.
        _pictureDecodable = FeedbackMedia::canDecodePicture(_path);
        emit changed();
    });
    // Emitted before initialize() so the spinner shows, since isVideoLoading is already true.
    emit changed();
    player->initialize();
}

void FeedbackMediaPreviewController::attachSink(QObject *sink)
{
    _sink = sink;
    // Before the player is ready the sink is only kept; the prepared handler applies it later.
    if (_player && _isVideoReady)
        _player->setVideoSink(_sink);
}

void FeedbackMediaPreviewController::tapped()
{
    // Pictures and videos that are not ready ignore the tap.
    if (!isVideoReady())
        return;
    vrel::async::startDetached(FeedbackMedia::showVideoPlayer(_path));
}

FeedbackVideoPlayerController::FeedbackVideoPlayerController(const QString &path, QObject *parent)
    : OverlayBodyController(parent), _controller(FeedbackVideoPlayer::create(path, this))
{
    FeedbackVideoPlayer *player = _controller;
    // The full-screen player loops from the start as soon as its first frame is there.
    connect(player, &FeedbackVideoPlayer::prepared, this, [this, player] {
        player->setLooping(true);
        player->play();
        _isReady = true;
        emit changed();
    });
    // failed() can also come while playing; isReady keeps its value and the QML shows the error
    // from hasError.
    connect(player, &FeedbackVideoPlayer::failed, this, [this] {
        _hasError = true;
        emit changed();
    });
    player->initialize();
}

FeedbackVideoPlayerController::~FeedbackVideoPlayerController()
{
    // _controller is a QPointer, so a player already destroyed is skipped.
    if (_controller)
        _controller->stop();
}

void FeedbackVideoPlayerController::attachSink(QObject *sink)
{
    if (_controller)
        _controller->setVideoSink(sink);
}

void FeedbackVideoPlayerController::close()
{
    // Playback stops before the entry closes, so no sound outlasts the dialog while it is torn
    // down.
    if (_controller)
        _controller->stop();
    closeWith(QVariant());
}

// The file URL and whether its content decodes are fixed at construction; both properties are
// CONSTANT.
FeedbackPictureViewerController::FeedbackPictureViewerController(const QString &path, QObject *parent)
    : OverlayBodyController(parent), _source(QUrl::fromLocalFile(path)),
      _decodable(FeedbackMedia::canDecodePicture(path))
{
}

void FeedbackPictureViewerController::close()
{
    closeWith(QVariant());
}

#include "moc_feedback_media.cpp"
