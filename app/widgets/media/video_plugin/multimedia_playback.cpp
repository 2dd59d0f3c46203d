// The video plug-in: VideoPlayback over QMediaPlayer, frames into a QVideoSink.

#include "widgets/media/video_backend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class MultimediaPlayback final : public QObject, public VideoPlayback {
public:
    MultimediaPlayback()
    {
        _player.setVideoSink(&_frames);
        connect(&_frames, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            if (_output)
                _output->setVideoFrame(frame);
            if (_first.isValid())
                return;
            _first = frame;
            // A thumbnail keeps its first frame: it is never played.
            if (!_playing)
                _player.pause();
            if (_firstFrame)
                _firstFrame();
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
            if (_failedOnce)
                return;
            _failedOnce = true;
            _player.stop();
            if (_failed)
                _failed(message);
        });
    }

    void open(const QString &path, std::function<void()> firstFrame,
              std::function<void(const QString &)> failed) override
    {
        _firstFrame = std::move(firstFrame);
        _failed = std::move(failed);
        _player.setSource(QUrl::fromLocalFile(path));
        // Frames come only while playing; the first one pauses it again.
        _player.play();
    }
    QImage firstFrameImage() const override { return _first.isValid() ? _first.toImage() : QImage(); }
    void setVideoSink(QObject *sink) override
    {
        _output = qobject_cast<QVideoSink *>(sink);
        if (_output && _first.isValid())
            _output->setVideoFrame(_first);
    }
    void setLooping(bool looping) override { _player.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    void play() override
    {
        if (_audio == nullptr) {
            // Sound is added only for playing (a thumbnail never opens the
            // audio device). The player was built without it: a pipeline that
            // gets an audio output after its first frame stays on that frame,
            // so the source is opened afresh with it, from the start.
            _audio = new QAudioOutput(this);
            _player.setAudioOutput(_audio);
            const QUrl source = _player.source();
            _player.setSource(QUrl());
            _player.setSource(source);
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
    QMediaPlayer _player;
    QVideoSink _frames;
    QPointer<QVideoSink> _output;
    QAudioOutput *_audio = nullptr;
    QVideoFrame _first;
    bool _playing = false;
    bool _failedOnce = false;
    std::function<void()> _firstFrame;
    std::function<void(const QString &)> _failed;
};

class MultimediaBackend final : public VideoBackend {
public:
    std::unique_ptr<VideoPlayback> openPlayback() override { return std::make_unique<MultimediaPlayback>(); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) VideoBackend *vrel_video_backend()
{
    static MultimediaBackend backend;
    return &backend;
}
