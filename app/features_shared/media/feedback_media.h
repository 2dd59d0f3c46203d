#pragma once

// Local pictures and videos of the feedback form:
//  - FeedbackVideoPlayer: one video player of a file (the video plug-in by
//    default; a test installs its own factory to count players);
//  - FeedbackMediaPreviewController: the thumbnail's side: a picture (its
//    300×300 thumbnail), or a video's first frame with a play mark, a spinner
//    while the player prepares, the file icon when neither can be shown. The
//    player lives as long as the thumbnail, and goes with it also while it
//    is still preparing;
//  - FeedbackVideoPlayerController: the full-screen player: it loops from the
//    start, shows an error icon when the video cannot be played and stops
//    with its dialog;
//  - FeedbackPictureViewerController and showFeedbackMediaViewer: a picture
//    zoomable over the whole window, or a video in the player, over a black
//    barrier at 87 %.
// They read files only. Main thread only.

#include "common/dialog/overlay_body_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class FeedbackVideoPlayer : public QObject {
    Q_OBJECT

public:
    // How long a video may take to show its first frame.
    static constexpr std::chrono::milliseconds kPrepareLimit{5000};

    using QObject::QObject;

    // Opens the file; prepared() follows once its first frame is there,
    // failed() when it cannot be played (also later, while playing).
    virtual void initialize() = 0;
    // Frames go to `sink` (a QVideoSink) from now on (the first frame at
    // once, when there).
    virtual void setVideoSink(QObject *sink) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;

    // The player of `path`, owned by `owner`.
    using Factory = std::function<FeedbackVideoPlayer *(const QString &path, QObject *owner)>;
    static FeedbackVideoPlayer *create(const QString &path, QObject *owner);
    // Installs the factory (the video plug-in's when null); gives the previous one.
    static Factory useFactory(Factory factory);

signals:
    void prepared();
    void failed();
};

namespace FeedbackMedia {
// Whether the file can be shown as a picture (its content, not its name).
bool canDecodePicture(const QString &path);
// The full-screen viewer; completes when it closes.
QCoro::Task<> showFeedbackMediaViewer(QString path, bool isImage);
// The full-screen player of a video; completes when it closes.
QCoro::Task<> showVideoPlayer(QString path);
// The overlay entries' bodies.
QUrl playerBody();
QUrl pictureViewerBody();
} // namespace FeedbackMedia

class FeedbackMediaPreviewController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(bool isImage READ isImage WRITE setIsImage NOTIFY changed)
    Q_PROPERTY(bool isVideoLoading READ isVideoLoading NOTIFY changed)
    Q_PROPERTY(bool isVideoReady READ isVideoReady NOTIFY changed)
    // The picture's thumbnail while no video frame shows.
    Q_PROPERTY(QUrl pictureSource READ pictureSource NOTIFY changed)
    Q_PROPERTY(bool showsFileIcon READ showsFileIcon NOTIFY changed)

public:
    explicit FeedbackMediaPreviewController(QObject *parent = nullptr);

    QString path() const { return _path; }
    void setPath(const QString &path);
    bool isImage() const { return _isImage; }
    void setIsImage(bool isImage);
    bool isVideoLoading() const { return _isVideoLoading; }
    bool isVideoReady() const { return _isVideoReady && _player; }
    QUrl pictureSource() const;
    bool showsFileIcon() const;
    FeedbackVideoPlayer *videoController() const { return _player; }

    void classBegin() override {}
    void componentComplete() override;

    // The frame view's sink (VideoOutput.videoSink).
    Q_INVOKABLE void attachSink(QObject *sink);
    // A tap: a ready video opens in the full-screen player.
    Q_INVOKABLE void tapped();

signals:
    void changed();

private:
    void _initializeVideo();

    QString _path;
    bool _isImage = true;
    bool _complete = false;
    bool _isVideoLoading = false;
    bool _isVideoReady = false;
    bool _pictureDecodable = false;
    QPointer<FeedbackVideoPlayer> _player;
    QPointer<QObject> _sink;
};

class FeedbackVideoPlayerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player's launcher")
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

public:
    explicit FeedbackVideoPlayerController(const QString &path, QObject *parent = nullptr);
    ~FeedbackVideoPlayerController() override;

    bool isReady() const { return _isReady; }
    bool hasError() const { return _hasError; }
    FeedbackVideoPlayer *player() const { return _controller; }

    Q_INVOKABLE void attachSink(QObject *sink);
    // The close button.
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    QPointer<FeedbackVideoPlayer> _controller;
    bool _isReady = false;
    bool _hasError = false;
};

class FeedbackPictureViewerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by showFeedbackMediaViewer")
    Q_PROPERTY(QUrl source READ source CONSTANT)
    Q_PROPERTY(bool decodable READ decodable CONSTANT)

public:
    explicit FeedbackPictureViewerController(const QString &path, QObject *parent = nullptr);

    QUrl source() const { return _source; }
    bool decodable() const { return _decodable; }

    Q_INVOKABLE void close();

private:
    QUrl _source;
    bool _decodable;
};
