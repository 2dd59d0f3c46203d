/*
 * Covers the media picker's pieces apart from the dialogs: how a media view decides what to show
 * for a picked item or a path, the extension rules, the pinch-zoom geometry, the picker's file
 * limit against a fake dialog backend, picture and video thumbnails, the video plug-in and its
 * lazy loading, the cached network factory, the viewer opened through the overlay service, and the
 * QML views built offscreen. Fakes are put in through scoped registrations and removed before
 * results are checked. The overlay and the toast are singletons, so tests clear them before and
 * after use. The plug-in test checks the process maps, so it must run before anything else here
 * loads video.
 */
#include "desktop/desktop_support.h"
#include "support/async_support.h"

#include "common/dialog/overlay_service.h"
#include "common/toast_utils.h"
#include "widgets/media/common_picker.h"
#include "widgets/media/desktop_file_picker.h"
#include "widgets/media/media_support.h"
#include "widgets/media/media_thumbnail_provider.h"
#include "widgets/media/media_view_choice.h"
#include "widgets/media/picture_zoom.h"
#include "widgets/media/video_backend_loader.h"

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The left half is blue and the right half red; the thumbnail test relies on this split.
void writePicture(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(size.width() / 2, 0), QSize(size.width() / 2, size.height())), Qt::red);
    painter.end();
    ASSERT_TRUE(image.save(path, format));
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(MediaViewChoice, DecidesWhatTheViewShows)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("photo.PNG"));
    const QString svg = dir.filePath(QStringLiteral("logo.SVG"));
    const QString mp4 = dir.filePath(QStringLiteral("clip.mp4"));
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    const QString other = dir.filePath(QStringLiteral("notes.txt"));
    // Only the PNG is a real picture. The SVG is minimal, and the others hold text, so their
    // existence and extensions matter, not their contents.
    writePicture(png, QSize(40, 20), "PNG");
    writeText(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");
    writeText(mp4, "not really a video");
    writeText(broken, "not a picture");
    writeText(other, "text");

    using K = MediaViewChoice;
    struct Case {
        const char *name;
        std::optional<PickedFile> item;
        QString path;
        MediaViewChoice::Kind kind;
        QUrl source;
    };
    const PickedFile picked = PickedFile::of(png);
    // A picked item wins over any path. http and https addresses go to the network view, and local
    // paths are judged by existence, type and decodability. An existing file that is not a picture
    // gets the video mark, an undecodable picture the error mark, a missing path or a folder the
    // placeholder, and an empty path the error mark.
    const Case cases[] = {
        {"picked item first", picked, QStringLiteral("https://cdn.vrel.invalid/a.png"), K::Thumbnail,
         MediaThumbnailProvider::urlFor(picked.path)},
        {"web address", std::nullopt, QStringLiteral("https://cdn.vrel.invalid/a.png"), K::Network,
         QUrl(QStringLiteral("https://cdn.vrel.invalid/a.png"))},
        {"plain http address", std::nullopt, QStringLiteral("http://cdn.vrel.invalid/a.png"), K::Network,
         QUrl(QStringLiteral("http://cdn.vrel.invalid/a.png"))},
        {"existing picture, upper-case extension", std::nullopt, png, K::Picture, QUrl::fromLocalFile(png)},
        {"existing SVG, upper-case extension", std::nullopt, svg, K::Svg, QUrl::fromLocalFile(svg)},
        {"existing video", std::nullopt, mp4, K::VideoMark, {}},
        {"other existing file", std::nullopt, other, K::VideoMark, {}},
        {"picture that cannot be decoded", std::nullopt, broken, K::ErrorMark, {}},
        {"missing file", std::nullopt, dir.filePath(QStringLiteral("gone.png")), K::Placeholder, {}},
        {"a folder", std::nullopt, dir.path(), K::Placeholder, {}},
        {"empty path", std::nullopt, QString(), K::ErrorMark, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MediaViewChoice::Choice choice = MediaViewChoice::choose(c.item, c.path);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.source, c.source);
    }

    // The QML side follows its properties.
    MediaViewChoice object;
    object.setPath(png);
    EXPECT_EQ(object.kind(), K::Picture);
    object.setItem(QVariant::fromValue(picked));
    EXPECT_EQ(object.kind(), K::Thumbnail);
}

TEST(MediaFiles, ExtensionLists)
{
    struct Case {
        const char *name;
        bool image;
        bool video;
        bool viewable;
    };
    // Viewable pictures are a subset of the picker's images: HEIF and SVG can be picked but are
    // not viewable. m4v counts as neither image nor video.
    const Case cases[] = {
        {"a.jpg", true, false, true},         {"a.JPEG", true, false, true},     {"b.png", true, false, true},
        {"c.gif", true, false, true},         {"d.bmp", true, false, true},      {"e.webp", true, false, true},
        {"IMG.HEIF", true, false, false},     {"logo.svg", true, false, false},  {"clip.mp4", false, true, false},
        {"clip.MOV", false, true, false},     {"a.avi", false, true, false},     {"a.mkv", false, true, false},
        {"a.wmv", false, true, false},        {"a.flv", false, true, false},     {"a.webm", false, true, false},
        {"clip.m4v", false, false, false},    {"a.tar.gz", false, false, false}, {"png.txt", false, false, false},
        {"noextension", false, false, false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(DesktopFilePicker::isImageFile(name), c.image) << c.name;
        EXPECT_EQ(DesktopFilePicker::isVideoFile(name), c.video) << c.name;
        EXPECT_EQ(MediaFiles::isViewablePicture(name), c.viewable) << c.name;
    }
}

// A name without a "." has no extension, however it reads: a file named
// "png" is no picture. Only what follows the last "." counts, so a hidden
// file named ".png" is one and "clip.mp4." (nothing after its dot) is not.
TEST(MediaFiles, TheExtensionIsWhatFollowsTheLastDot)
{
    struct Case {
        const char *name;
        const char *extension;
        bool image;
        bool video;
    };
    const Case cases[] = {
        {"png", "", false, false},         {"PNG", "", false, false},
        {"mp4", "", false, false},         {"MP4", "", false, false},
        {"photo.png", "png", true, false}, {"Photo.PNG", "png", true, false},
        {"clip.Mp4", "mp4", false, true},  {"holiday.2024.jpg", "jpg", true, false},
        {"clip.mp4.", "", false, false},   {"picture.", "", false, false},
        {".png", "png", true, false},      {".MOV", "mov", false, true},
        {"png.", "", false, false},        {"", "", false, false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // The extension comes back lower-cased, for example "Photo.PNG" gives "png".
        EXPECT_EQ(MediaFiles::extensionOf(name).toStdString(), c.extension) << c.name;
        EXPECT_EQ(DesktopFilePicker::isImageFile(name), c.image) << c.name;
        EXPECT_EQ(DesktopFilePicker::isVideoFile(name), c.video) << c.name;
        // Every image name here is a jpg or png, so being viewable matches being an image in all
        // these cases.
        EXPECT_EQ(MediaFiles::isViewablePicture(name), c.image) << c.name;
        // Built from name, path and size; its isImage and isVideo have to agree with the name-only
        // checks.
        const PickedFile picked{name, QStringLiteral("/tmp/") + name, 10};
        EXPECT_EQ(picked.isImage(), c.image) << c.name;
        EXPECT_EQ(picked.isVideo(), c.video) << c.name;
    }
}

// A pinch zooms about its fingers and the point under them follows them as
// they move; the zoom stays within 1 and 4 times the fitted size, and the
// zoomed picture covers the viewport also when that shrinks.
TEST(PictureZoom, APinchZoomsAboutTheFingersWithinTheLimits)
{
    PictureZoom zoom;
    // The fitted picture fills the whole 400×800 viewport at zoom 1.
    zoom.setViewportSize(QSizeF(400, 800));
    const auto placed = [&] { return QRectF(zoom.x(), zoom.y(), zoom.width(), zoom.height()); };
    EXPECT_EQ(placed(), QRectF(0, 0, 400, 800));

    struct Step {
        const char *what;
        qreal scale;
        QPointF centre;
        QRectF placed;
    };
    zoom.beginPinch(QPointF(100, 200));
    // The scale is relative to the zoom at beginPinch (1 here), and the picture point under the
    // start centre moves with the fingers. For example, at scale 2 with the fingers moved to
    // (150,260): x = 150 − 2·100 = −50 and y = 260 − 2·200 = −140. Scale 10 is clamped to 4
    // (1600×3200 at −300,−600), and 0.1 is clamped to 1.
    const Step steps[] = {
        {"twice, the fingers still", 2, {100, 200}, {-100, -200, 800, 1600}},
        {"the fingers moved", 2, {150, 260}, {-50, -140, 800, 1600}},
        {"past the largest zoom", 10, {100, 200}, {-300, -600, 1600, 3200}},
        {"below the fitted size", 0.1, {100, 200}, {0, 0, 400, 800}},
        {"back to 1.5 times", 1.5, {100, 200}, {-50, -100, 600, 1200}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        zoom.pinch(step.scale, step.centre);
        EXPECT_EQ(placed(), step.placed);
    }

    // A later pinch starts from where the last one left the picture.
    zoom.beginPinch(QPointF(0, 0));
    zoom.pinch(2, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(zoom.zoom(), 3);
    EXPECT_EQ(placed(), QRectF(-100, -200, 1200, 2400));

    // A narrower viewport moves the picture as little as it takes to cover it.
    zoom.setViewportSize(QSizeF(200, 800));
    EXPECT_EQ(placed(), QRectF(-100, -200, 600, 2400));
    zoom.setViewportSize(QSizeF(40, 80));
    EXPECT_EQ(placed(), QRectF(-80, -160, 120, 240));
}

// Records the title, the filters and the number of calls. It throws inside the coroutine when
// fails is set, so the error reaches whoever awaits the task; otherwise it gives answer.
class FakeFileDialog : public FileDialogBackend {
public:
    std::optional<QStringList> answer;
    bool fails = false;
    QString title;
    QStringList filters;
    int opened = 0;

    QCoro::Task<std::optional<QStringList>> openFiles(QString dialogTitle, QStringList nameFilters) override
    {
        ++opened;
        title = dialogTitle;
        filters = nameFilters;
        if (fails)
            throw std::runtime_error("no dialog");
        co_return std::optional<QStringList>(answer);
    }
};

// Ten files of 1 to 10 bytes, so each picked size can be matched to its own file.
TEST(DesktopFilePicker, PicksWithinTheLimit)
{
    QTemporaryDir dir;
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten << dir.filePath(QStringLiteral("p%1.png").arg(i));
        writeText(ten.last(), QByteArray(i + 1, 'x'));
    }
    struct Case {
        const char *name;
        std::optional<QStringList> answer;
        bool fails;
        int limit;
        std::optional<int> picked;
        QString toast;
        const char *line;
    };
    // With a limit of 9, ten files give nothing and a toast, nine or fewer are returned, and a
    // cancel or a failing dialog gives nothing without a toast. Each case names the log line it
    // expects.
    const Case cases[] = {
        {"cancelled", std::nullopt, false, 9, std::nullopt, QString(), "用户取消了文件选择"},
        {"ten of nine", ten, false, 9, std::nullopt, QStringLiteral("最多上传9张图片/视频"),
         "选择的文件数量超过限制: 10 > 9"},
        {"nine of nine", ten.mid(0, 9), false, 9, 9, QString(), "选择的文件数量: 9"},
        {"one", ten.mid(3, 1), false, 9, 1, QString(), "选择的文件名: [p3.png]"},
        {"dialog fails", std::nullopt, true, 9, std::nullopt, QString(), "桌面端文件选择器调用失败: no dialog"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own logging store and starts with no toast showing, so lines and
        // toasts from one case cannot satisfy the next.
        ScopedStore store(loggingStore());
        ToastUtils::instance().dismiss();
        auto dialog = std::make_shared<FakeFileDialog>();
        dialog->answer = c.answer;
        dialog->fails = c.fails;
        // Held in a unique_ptr so the registration can end right after the call, before the
        // results are checked.
        auto scope = std::make_unique<ScopedRegistration<FileDialogBackend>>(dialog);
        LogCapture log;

        const auto files = runSync(DesktopFilePicker::pickMediaFiles(
            {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("mp4")}, c.limit));
        scope.reset();

        EXPECT_EQ(dialog->title, QStringLiteral("选择图片或视频"));
        EXPECT_EQ(dialog->filters, QStringList{QStringLiteral("图片/视频 (*.jpg *.png *.mp4)")});
        EXPECT_EQ(files.has_value(), c.picked.has_value());
        if (files && c.picked) {
            ASSERT_EQ(files->size(), *c.picked);
            for (int i = 0; i < files->size(); ++i) {
                // Each picked file carries the absolute path, the file name and the size on disk
                // of the matching answer.
                EXPECT_EQ(files->at(i).path, QFileInfo(c.answer->at(i)).absoluteFilePath());
                EXPECT_EQ(files->at(i).name, QFileInfo(c.answer->at(i)).fileName());
                EXPECT_EQ(files->at(i).size, QFileInfo(c.answer->at(i)).size());
                EXPECT_TRUE(files->at(i).isImage());
            }
        }
        // The toast text counts only while a toast is showing, so a dismissed toast compares as
        // empty.
        EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(), c.toast);
        EXPECT_TRUE(log.has(QStringLiteral("开始调用桌面端文件选择器")));
        EXPECT_TRUE(log.has(QStringLiteral("允许的文件扩展名: [jpg, png, mp4]")));
        EXPECT_TRUE(log.has(QString::fromUtf8(c.line))) << log.lines.join('\n').toStdString();
    }
    ToastUtils::instance().dismiss();
}

TEST(MediaThumbnails, CoverTheSquareWithoutTheFullPicture)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.jpg"));
    writePicture(wide, QSize(1200, 600), "JPEG");
    // The 1200×600 picture is cropped to its middle 600×600 square (x 300–900) and scaled to
    // 300×300. The left half of the result comes from blue pixels and the right half from red, so
    // x = 60 must be blue and x = 240 red.
    const auto bytes = MediaThumbnailProvider::pictureThumbnail(wide);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->startsWith("\xFF\xD8")); // JPEG
    const QImage thumb = QImage::fromData(*bytes, "JPEG");
    EXPECT_EQ(thumb.size(), QSize(300, 300));
    // The middle is kept: blue on the left half, red on the right half.
    EXPECT_GT(qBlue(thumb.pixel(60, 150)), 200);
    EXPECT_GT(qRed(thumb.pixel(240, 150)), 200);

    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    writeText(broken, "nope");
    EXPECT_FALSE(MediaThumbnailProvider::pictureThumbnail(broken).has_value());

    // Paths with spaces, "%", "#" and non-Latin names survive the provider's
    // address as the engine hands it over.
    for (const QString &path : {QStringLiteral("/tmp/照片 1#.png"), QStringLiteral("/tmp/100%25 a%.jpg")}) {
        // The engine hands the provider the address without scheme, authority and leading '/';
        // pathOf must recover the exact path from that.
        const QUrl url = MediaThumbnailProvider::urlFor(path);
        const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        EXPECT_EQ(MediaThumbnailProvider::pathOf(id), path) << id.toStdString();
    }
}

// The thumbnail provider's answer for `path` once it has finished; null when
// it did not finish in time.
std::unique_ptr<QQuickImageResponse> finishedThumbnail(const QString &path)
{
    // The id is the thumbnail address's path without its leading '/', as the engine passes it. The
    // caller owns the response, and nullptr means it did not finish within waitUntil's time.
    MediaThumbnailProvider provider;
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(MediaThumbnailProvider::urlFor(path).path().mid(1), QSize()));
    bool finished = false;
    QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
    if (!waitUntil([&] { return finished; }))
        return nullptr;
    return response;
}

bool multimediaMapped()
{
    // On a system without /proc/self/maps, open() fails and this reports false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia.so");
}

// Videos play through the plug-in, loaded with the first one: the library
// itself does not bring QtMultimedia in.
TEST(VideoPlugIn, LoadsWithTheFirstVideoAndReportsOneItCannotPlay)
{
    // The first two checks hold only if nothing earlier in this process loaded the backend; gtest
    // runs tests in declaration order unless they are shuffled.
    EXPECT_FALSE(multimediaMapped());
    EXPECT_FALSE(VideoBackendLoader::loaded());
    VideoBackend *backend = VideoBackendLoader::backend();
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(VideoBackendLoader::loaded());
    EXPECT_TRUE(multimediaMapped());
    // A second call gives the same backend, so it is loaded only once.
    EXPECT_EQ(VideoBackendLoader::backend(), backend);

    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("clip.mp4"));
    writeText(fake, "not really a video");
    std::unique_ptr<VideoPlayback> playback = backend->openPlayback();
    bool framed = false;
    std::optional<QString> failure;
    // The callbacks are a first-frame notice and a failure message; only the failure is expected
    // for a text file.
    playback->open(
        fake, [&] { framed = true; }, [&](const QString &message) { failure = message; });
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_FALSE(framed);
    EXPECT_TRUE(playback->firstFrameImage().isNull());
    // Calls after a failure are harmless.
    playback->setVideoSink(nullptr);
    playback->stop();

    // Its thumbnail is an error, not a picture.
    const std::unique_ptr<QQuickImageResponse> response = finishedThumbnail(fake);
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->errorString().isEmpty());
}

// A real video: its first frame comes as a picture, then as the thumbnail;
// it plays into a sink and stops.
TEST(VideoPlugIn, GivesARealVideosFirstFrame)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("test pattern.mp4"));
    // Copied out of the resources to a path with a space, so playback and thumbnails see a real
    // file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/fixtures/test_pattern.mp4"), clip));
    VideoBackend *backend = VideoBackendLoader::backend();
    ASSERT_NE(backend, nullptr);
    std::unique_ptr<VideoPlayback> playback = backend->openPlayback();
    int frames = 0;
    std::optional<QString> failure;
    playback->open(
        clip, [&] { ++frames; }, [&](const QString &message) { failure = message; });
    ASSERT_TRUE(waitUntil([&] { return frames > 0 || failure.has_value(); }));
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    // The first-frame callback runs once; play and stop afterwards are expected not to run it
    // again.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(playback->firstFrameImage().size(), QSize(320, 240));
    playback->setLooping(true);
    playback->play();
    playback->stop();
    EXPECT_EQ(frames, 1);

    const std::unique_ptr<QQuickImageResponse> response = finishedThumbnail(clip);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->errorString().isEmpty()) << response->errorString().toStdString();
    std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
    ASSERT_NE(texture, nullptr);
    // A video thumbnail has the same 300×300 square size as a picture thumbnail.
    EXPECT_EQ(texture->image().size(), QSize(300, 300));
}

TEST(MediaSupport, NetworkPicturesGoThroughADiskCache)
{
    QTemporaryDir dir;
    CachedNetworkFactory factory(dir.filePath(QStringLiteral("images")));
    QObject parent;
    // The manager is parented to parent and freed with it.
    QNetworkAccessManager *manager = factory.create(&parent);
    auto *cache = qobject_cast<QNetworkDiskCache *>(manager->cache());
    ASSERT_NE(cache, nullptr);
    // QNetworkDiskCache reports its directory with a trailing '/'.
    EXPECT_EQ(cache->cacheDirectory(), dir.filePath(QStringLiteral("images")) + QLatin1Char('/'));
    EXPECT_EQ(cache->maximumCacheSize(), CachedNetworkFactory::kMaxCacheBytes);
}

TEST(CommonPicker, ViewerGivesTheListBack)
{
    // Cleared first so the viewer opened below is the only entry.
    OverlayService::instance().clear();
    const QList<PickedFile> media{PickedFile{QStringLiteral("a.png"), QStringLiteral("/x/a.png"), 1},
                                  PickedFile{QStringLiteral("b.mp4"), QStringLiteral("/x/b.mp4"), 2}};
    for (bool viaClose : {true, false}) {
        SCOPED_TRACE(viaClose ? "close button" : "back request");
        Pending<std::optional<QList<PickedFile>>> viewing(
            DependencyRegistry::instance().required<CommonPicker>().pushToViewer(5, media));
        const auto entries = OverlayService::instance().openEntries();
        ASSERT_EQ(entries.size(), 1u);
        auto *controller =
            entries.front()->properties().value(QStringLiteral("controller")).value<MediaViewerController *>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->index(), 1); // within the list
        EXPECT_EQ(controller->count(), 2);
        if (viaClose) {
            // Closing with done() gives the list back, while a back request ends the viewing with
            // nullopt.
            controller->done();
        } else {
            EXPECT_TRUE(OverlayService::instance().handleBackRequest());
        }
        // Lets the pending task finish before its result is read.
        settle();
        ASSERT_TRUE(viewing.done());
        if (viaClose) {
            ASSERT_TRUE(viewing.value().has_value());
            EXPECT_EQ(*viewing.value(), media);
        } else {
            EXPECT_FALSE(viewing.value().has_value());
        }
    }
    OverlayService::instance().clear();
}

// The views load and pick their part offscreen.
TEST(MediaViews, LoadAndShowTheirMarks)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    writePicture(png, QSize(40, 40), "PNG");
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Registers the views' supporting types and providers with this engine; the views are imported
    // from the resources.
    MediaSupport::install(&engine);

    struct Case {
        const char *qml;
        int kind; // CommonMediaView's kind, or -1
    };
    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    // A kind of -1 means the view has no kind to check, and only creating it has to succeed. @PNG@
    // and @MISSING@ are replaced with temporary paths, inside QML string quotes.
    const Case cases[] = {
        {"CommonMediaView { width: 80; height: 80; path: \"@PNG@\" }", MediaViewChoice::Picture},
        {"CommonMediaView { width: 80; height: 80; path: \"@MISSING@\" }", MediaViewChoice::Placeholder},
        {"CommonMediaView { width: 80; height: 80 }", MediaViewChoice::ErrorMark},
        {"CircleMediaView { width: 80; height: 80; path: \"@PNG@\" }", -1},
        {"CircleNetworkImage { width: 80; height: 80 }", -1},
        {"NetworkImageView { width: 80; height: 80 }", -1},
    };
    for (const Case &c : cases) {
        const QString body = QString::fromLatin1(c.qml)
                                 .replace(QLatin1String("@MISSING@"), missing)
                                 .replace(QLatin1String("@PNG@"), png);
        SCOPED_TRACE(body.toStdString());
        QQmlComponent component(&engine);
        // An empty URL is the base, so the body resolves only through the import path.
        component.setData(("import QtQuick\nimport Vrel\n" + body).toUtf8(), QUrl());
        std::unique_ptr<QObject> view(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        if (c.kind >= 0) {
            EXPECT_EQ(view->property("kind").toInt(), c.kind);
        }
    }
}

// A round picture is its picture fitted whole inside the circle: a wide one
// fills the circle's middle band, the circle's corners stay empty; a picture
// that fails shows the error mark.
TEST(MediaViews, CircleNetworkImageFitsItsPictureWholeInsideTheCircle)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(wide, "PNG"));
    }
    std::vector<QString> warnings;
    // Static, because a message handler has to be a plain function pointer and the lambda cannot
    // capture. Debug and info messages are ignored, and anything above them is collected.
    static std::vector<QString> *heard = nullptr;
    heard = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg && heard)
                heard->push_back(text);
        });
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(100, 100);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vrel\nCircleNetworkImage { width: 80; height: 80 }", QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The 40×20 picture fitted whole into 80×80 becomes 80×40 at y 20–60. The point (2,22) lies in
    // that band, but at a distance √(38² + 18²) ≈ 42 > 40 from the circle's centre (40,40), so it
    // stays uncovered.
    view->setProperty("source", QUrl::fromLocalFile(wide));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("shown").toBool(); }, 5000));
    const QImage frame = window.grabWindow();
    EXPECT_EQ(frame.pixel(40, 40), QColor(Qt::blue).rgb()) << "the middle";
    EXPECT_NE(frame.pixel(40, 12), QColor(Qt::blue).rgb()) << "above the wide picture";
    EXPECT_NE(frame.pixel(2, 22), QColor(Qt::blue).rgb()) << "in the band, outside the circle";

    view->setProperty("source", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))));
    // A missing file has to set failed and clear shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("failed").toBool(); }, 5000));
    EXPECT_FALSE(view->property("shown").toBool());

    // The view is destroyed while the handler is still installed, so warnings from its teardown
    // are counted too.
    view.reset();
    qInstallMessageHandler(previous);
    heard = nullptr;
    // gtest evaluates the streamed message only on failure, so front() is reached only when
    // warnings is non-empty.
    EXPECT_TRUE(warnings.empty()) << warnings.front().toStdString();
}

// A round media view masks its layer with the rounded mask, a shader
// compiled with the library (no shader compiler is loaded at run time). The
// offscreen test platform draws with the software renderer, which runs no
// shaders: what the mask shows is seen in the running client.
TEST(MediaViews, CircleMediaViewMasksItsLayerWithTheBuiltInShader)
{
    QFile shader(QStringLiteral(":/Vrel/shaders/rounded_mask.frag.qsb"));
    ASSERT_TRUE(shader.open(QIODevice::ReadOnly));
    // More than 100 bytes shows the resource holds compiled shader data and is not an empty
    // placeholder.
    EXPECT_GT(shader.size(), 100);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vrel\nCircleMediaView { width: 80; height: 40 }", QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(100, 100);
    view->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem *effect = nullptr;
    // Depth-first over the item tree; if several shader effects exist, the last one visited is
    // kept.
    std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
        if (item->inherits("QQuickShaderEffect"))
            effect = item;
        for (QQuickItem *child : item->childItems())
            search(child);
    };
    search(window.contentItem());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->property("fragmentShader").toUrl(),
              QUrl(QStringLiteral("qrc:/Vrel/shaders/rounded_mask.frag.qsb")));
    // A circle: the radius is half the shorter side.
    EXPECT_DOUBLE_EQ(effect->property("radius").toDouble(), 20.0);
    // Skipped where /proc/self/maps does not exist; otherwise no shader tools library may be
    // mapped into the process.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/self/maps")) && [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6ShaderTools");
    }()) << "a shader compiler was loaded";
}
} // namespace
