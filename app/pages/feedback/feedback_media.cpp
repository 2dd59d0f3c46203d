/*
 * Previews the feedback form's attachments and opens them full screen. FeedbackVideoPlayer::create
 * builds a player through a replaceable factory; the default is a Qt Multimedia player that plays
 * until its first frame, keeps that frame and pauses. FeedbackMediaPreviewController waits for
 * componentComplete, then either checks that a picture decodes or starts a player and moves from
 * loading to ready, or on failure falls back to the picture check. Tapping a ready video opens the
 * full-screen player. The player and the picture viewer are overlay bodies shown over a black
 * barrier that a tap does not dismiss, and their controllers are passed to the overlay in its
 * owned list.
 */
#include "pages/feedback/feedback_media.h"

#include "common/dialog/overlay_service.h"
#include "vrel_async/clock.h"
#include "vrel_async/shared_task.h"
#include "widgets/media/media_thumbnail_provider.h"

#include <QAudioOutput>
#include <QImageReader>
#include <QMediaPlayer>
#include <QVideoSink>

namespace {

// The barrier under the full-screen viewer and player: black at 87 %.
const QColor kBarrier = QColor::fromRgba(0xDE000000);

// Decoded frames go into the private sink _frames. Each valid frame is forwarded to the attached
// output sink, if there is one, and the first valid frame is kept as the thumbnail.
class MultimediaVideoPlayer : public FeedbackVideoPlayer {
public:
    MultimediaVideoPlayer(const QString &path, QObject *owner) : FeedbackVideoPlayer(owner), _path(path)
    {
        _player.setVideoSink(&_frames);
        // The output gets every frame, but the rest of this handler runs only once: later frames
        // return at the _first check. So the limit timer is cancelled, the pause is applied and
        // prepared is emitted a single time.
        connect(&_frames, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            if (_output)
                _output->setVideoFrame(frame);
            if (_first.isValid())
                return;
            _first = frame;
            if (_limit)
                _limit->cancel();
            // A thumbnail keeps its first frame: it is never played.
            if (!_playing)
                _player.pause();
            emit prepared();
        });
        // Every player error ends in _fail, the same path the prepare limit takes.
        connect(&_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &) { _fail(); });
    }

    void initialize() override
    {
        // If no frame has arrived within kPrepareLimit, the player fails. The handler above
        // cancels this timer as soon as the first frame comes in.
        _limit = vrel::async::Clock::instance().schedule(
            kPrepareLimit,
            [this] {
                if (!_first.isValid())
                    _fail();
            },
            this);
        _player.setSource(QUrl::fromLocalFile(_path));
        // Frames come only while playing; the first one pauses it again.
        _player.play();
    }
    QVideoFrame firstFrame() const override { return _first; }
    // A sink attached after the first frame receives that frame at once, so a tile that binds late
    // still shows a picture. A null sink only detaches.
    void setVideoSink(QVideoSink *sink) override
    {
        _output = sink;
        if (_output && _first.isValid())
            _output->setVideoFrame(_first);
    }
    // Looping means the video repeats without end; otherwise it plays a single pass.
    void setLooping(bool looping) override { _player.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    // The audio output is created on the first play() only. Thumbnails never call play(), so they
    // stay silent.
    void play() override
    {
        if (_audio == nullptr) {
            _audio = new QAudioOutput(this);
            _player.setAudioOutput(_audio);
        }
        _playing = true;
        _player.play();
    }
    void stop() override
    {
        _playing = false;
        _player.stop();
    }

private:
    // _failed lets failure fire at most once, even when both the error signal and the prepare
    // limit report it.
    void _fail()
    {
        if (_failed)
            return;
        _failed = true;
        _player.stop();
        emit failed();
    }

    QString _path;
    QMediaPlayer _player;
    QVideoSink _frames;
    QPointer<QVideoSink> _output;
    QAudioOutput *_audio = nullptr;
    QVideoFrame _first;
    bool _playing = false;
    bool _failed = false;
    std::shared_ptr<vrel::async::TimerHandle> _limit;
};

// Holds the factory that create() uses. It is empty by default.
FeedbackVideoPlayer::Factory &factorySlot()
{
    static FeedbackVideoPlayer::Factory factory;
    return factory;
}

} // namespace

// An installed factory takes precedence. Without one, the Qt Multimedia player is built and
// parented to owner.
FeedbackVideoPlayer *FeedbackVideoPlayer::create(const QString &path, QObject *owner)
{
    if (const Factory &factory = factorySlot())
        return factory(path, owner);
    return new MultimediaVideoPlayer(path, owner);
}

// Installs a new factory and returns the previous one so it can be restored. Passing an empty
// Factory brings back the default player.
FeedbackVideoPlayer::Factory FeedbackVideoPlayer::useFactory(Factory factory)
{
    Factory previous = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return previous;
}

namespace FeedbackMedia {

// Asks QImageReader only whether it recognises the file; the image is not decoded.
bool canDecodePicture(const QString &path)
{
    QImageReader reader(path);
    return reader.canRead();
}

QUrl playerBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/pages/feedback/FeedbackVideoPlayerDialog.qml"));
}

QUrl pictureViewerBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/pages/feedback/FeedbackPictureViewer.qml"));
}

namespace {

// Passes controller to the body as its "controller" property. The overlay has no animation, and a
// tap on the barrier does not close it. The coroutine resumes when the entry's result arrives.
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

// A picture URL is given only when the controller is complete, no video is loading or ready, and
// the file decodes. Otherwise the URL is empty; for example, a failed video whose file is not an
// image gets an empty URL here and a true showsFileIcon.
QUrl FeedbackMediaPreviewController::pictureSource() const
{
    if (!_complete || _isVideoLoading || isVideoReady() || !_pictureDecodable)
        return {};
    return MediaThumbnailProvider::urlFor(_path);
}

// True only in the complete, non-video state where the file does not decode. Before completion,
// and while a video is loading or ready, both this and pictureSource stay empty.
bool FeedbackMediaPreviewController::showsFileIcon() const
{
    return _complete && !_isVideoLoading && !isVideoReady() && !_pictureDecodable;
}

// Reads _path and _isImage once. Later calls to setPath or setIsImage only emit changed and do not
// repeat this check.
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

// Both handlers compare the sender with _player, so signals from a dropped player are ignored. The
// changed signal is emitted before initialize(), so the loading state is already visible when
// frames start.
void FeedbackMediaPreviewController::_initializeVideo()
{
    FeedbackVideoPlayer *player = FeedbackVideoPlayer::create(_path, this);
    _player = player;
    _isVideoLoading = true;
    connect(player, &FeedbackVideoPlayer::prepared, this, [this, player] {
        if (player != _player)
            return;
        _isVideoLoading = false;
        _isVideoReady = true;
        if (_sink)
            player->setVideoSink(_sink);
        emit changed();
    });
    // The failed player is dropped and deleted later rather than inside its own signal. The tile
    // then falls back to the picture check.
    connect(player, &FeedbackVideoPlayer::failed, this, [this, player] {
        if (player != _player)
            return;
        _player = nullptr;
        player->deleteLater();
        _isVideoLoading = false;
        _isVideoReady = false;
        // The picture path: a video shows the file icon there.
        _pictureDecodable = FeedbackMedia::canDecodePicture(_path);
        emit changed();
    });
    emit changed();
    player->initialize();
}

// Anything that is not a QVideoSink gives null. The sink is passed to the player only once it is
// ready; until then the prepared handler attaches it.
void FeedbackMediaPreviewController::attachSink(QObject *sink)
{
    _sink = qobject_cast<QVideoSink *>(sink);
    if (_player && _isVideoReady)
        _player->setVideoSink(_sink);
}

// Only a ready video reacts to a tap. The full-screen player runs detached from this tile.
void FeedbackMediaPreviewController::tapped()
{
    if (!isVideoReady())
        return;
    vrel::async::startDetached(FeedbackMedia::showVideoPlayer(_path));
}

// The full-screen player owns its own player as a child. Once prepared, it loops and plays with
// sound; a failure sets the error state.
FeedbackVideoPlayerController::FeedbackVideoPlayerController(const QString &path, QObject *parent)
    : OverlayBodyController(parent), _controller(FeedbackVideoPlayer::create(path, this))
{
    FeedbackVideoPlayer *player = _controller;
    connect(player, &FeedbackVideoPlayer::prepared, this, [this, player] {
        player->setLooping(true);
        player->play();
        _isReady = true;
        emit changed();
    });
    connect(player, &FeedbackVideoPlayer::failed, this, [this] {
        _hasError = true;
        emit changed();
    });
    player->initialize();
}

// Stops playback before QObject deletes the child player.
FeedbackVideoPlayerController::~FeedbackVideoPlayerController()
{
    if (_controller)
        _controller->stop();
}

void FeedbackVideoPlayerController::attachSink(QObject *sink)
{
    if (_controller)
        _controller->setVideoSink(qobject_cast<QVideoSink *>(sink));
}

// Stops the video first, then closes the overlay with an empty result.
void FeedbackVideoPlayerController::close()
{
    if (_controller)
        _controller->stop();
    closeWith(QVariant());
}

// Whether the picture decodes is checked once, at construction.
FeedbackPictureViewerController::FeedbackPictureViewerController(const QString &path, QObject *parent)
    : OverlayBodyController(parent), _source(QUrl::fromLocalFile(path)),
      _decodable(FeedbackMedia::canDecodePicture(path))
{
}

void FeedbackPictureViewerController::close()
{
    closeWith(QVariant());
}
