#pragma once

// The video side of the media views lives in a plug-in of its own
// (libvrel_media.so beside the program): QtMultimedia, with the audio stack
// and codecs it brings, loads with the first video shown instead of with the
// program. This header is all the library and the plug-in share: plain
// interfaces over Qt value types, so that neither links the other.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One video file opened for its frames. Main thread only.
class VideoPlayback {
public:
    virtual ~VideoPlayback() = default;

    // Opens `path` and decodes up to its first frame: `firstFrame` once that
    // is there (the video then holds still until play()), `failed` with the
    // player's message when it cannot be played (also later, while playing).
    // Neither is called after the playback is destroyed; neither may
    // destroy it (delete it later instead).
    virtual void open(const QString &path, std::function<void()> firstFrame,
                      std::function<void(const QString &)> failed) = 0;
    // The first frame as a picture; null before it came.
    virtual QImage firstFrameImage() const = 0;
    // Frames go to `sink` (a QVideoSink, such as VideoOutput.videoSink) from
    // now on, the first frame at once; anything else shows nothing.
    virtual void setVideoSink(QObject *sink) = 0;
    virtual void setLooping(bool looping) = 0;
    // Plays with sound.
    virtual void play() = 0;
    virtual void stop() = 0;
};

class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    virtual std::unique_ptr<VideoPlayback> openPlayback() = 0;
};

// The plug-in's one exported function, `extern "C" VideoBackend *vrel_video_backend()`.
using VideoBackendEntry = VideoBackend *(*)();
inline constexpr const char *kVideoBackendEntry = "vrel_video_backend";
inline constexpr const char *kVideoPlugInFile = "libvrel_media.so";
