// The feedback page as its route builds it, and the media views of the form:
// the thumbnail of a picture, of a
// picture-named file that is none, and of a video (through counted stand-in
// players: spinner, first frame, failure, removal while preparing), the
// full-screen player (loops, stops with its dialog) and the viewer.

#include "features_shared/media/feedback_media.h"
#include "feedback_support.h"
#include "page_views.h"
#include "pages/feedback/feedback_controller.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "utils/ui_adapter.h"
#include "widgets/media/media_thumbnail_provider.h"

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

void qml_register_types_Vrel();

namespace {

using page_views::part;
using page_views::shown;
using page_views::shownTexts;

// Stand-in players, counted; a test prepares or fails them.
class CountedPlayer final : public FeedbackVideoPlayer {
public:
    CountedPlayer(QString path, QObject *owner, int &live)
        : FeedbackVideoPlayer(owner), path(std::move(path)), _live(live)
    {
        ++_live;
    }
    ~CountedPlayer() override { --_live; }

    void initialize() override { initialized = true; }
    void setVideoSink(QObject *) override {}
    void setLooping(bool value) override { looping = value; }
    void play() override { playing = true; }
    void stop() override
    {
        playing = false;
        stopped = true;
    }

    QString path;
    bool initialized = false;
    bool looping = false;
    bool playing = false;
    bool stopped = false;

private:
    int &_live;
};

} // namespace

class FeedbackMediaTest : public FeedbackFixture {
protected:
    FeedbackMediaTest()
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.addImageProvider(QString::fromLatin1(MediaThumbnailProvider::kName), new MediaThumbnailProvider());
        previousFactory = FeedbackVideoPlayer::useFactory([this](const QString &path, QObject *owner) {
            auto *player = new CountedPlayer(path, owner, live);
            players.push_back(player);
            return player;
        });
    }
    ~FeedbackMediaTest() override { FeedbackVideoPlayer::useFactory(previousFactory); }

    std::unique_ptr<QQuickItem> preview(const QString &path, bool isImage)
    {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Vrel/features_shared/media/FeedbackMediaPreview.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("path"), path}, {QStringLiteral("isImage"), isImage}})));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item)
            item->setSize(QSizeF(88, 88));
        return item;
    }
    static FeedbackMediaPreviewController *stateOf(QQuickItem *item)
    {
        return item->findChild<FeedbackMediaPreviewController *>();
    }
    static bool visible(QQuickItem *item, const char *name)
    {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String(name))
                return child->isVisible();
        }
        ADD_FAILURE() << "no part " << name;
        return false;
    }
    static OverlayEntry *newestDialog()
    {
        const auto open = openOf(OverlayEntry::Dialog);
        return open.empty() ? nullptr : open.back();
    }

    QQmlEngine engine;
    int live = 0;
    std::vector<QPointer<CountedPlayer>> players;
    FeedbackVideoPlayer::Factory previousFactory;
};

// The player the form uses by default (the video plug-in): a real video's
// first frame, then frames while it plays (sound is added when it starts).
TEST(FeedbackVideoPlayer, PlaysARealVideoPastItsFirstFrame)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/fixtures/test_pattern.mp4"), clip));
    QObject owner;
    FeedbackVideoPlayer *player = FeedbackVideoPlayer::create(clip, &owner);
    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &frame) {
        if (frame.isValid())
            ++frames;
    });
    bool prepared = false;
    bool failed = false;
    QObject::connect(player, &FeedbackVideoPlayer::prepared, [&] { prepared = true; });
    QObject::connect(player, &FeedbackVideoPlayer::failed, [&] { failed = true; });
    player->initialize();
    ASSERT_TRUE(waitUntil([&] { return prepared || failed; }));
    ASSERT_FALSE(failed);
    // The first frame goes to the sink at once, and holds while not playing.
    player->setVideoSink(&sink);
    EXPECT_EQ(frames, 1);
    // Playing starts again from the first frame; a loaded machine may drop
    // late frames, so two beyond that show it plays.
    player->play();
    ASSERT_TRUE(waitUntil([&] { return frames > 3 || failed; }));
    EXPECT_FALSE(failed);
    player->stop();
}

TEST_F(FeedbackMediaTest, PicturesShowTheirThumbnailOrTheFileIcon)
{
    struct Case {
        const char *name;
        QString path;
        bool fileIcon;
    };
    const std::vector<Case> cases = {
        {"a picture", picture(QStringLiteral("shot.png")), false},
        {"text named as a picture", file(QStringLiteral("fake.png"), "hello, not a picture"), true},
        {"a missing file", folder.filePath(QStringLiteral("gone.jpg")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QQuickItem> item = preview(c.path, true);
        ASSERT_TRUE(item);
        FeedbackMediaPreviewController *state = stateOf(item.get());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->showsFileIcon(), c.fileIcon);
        EXPECT_EQ(visible(item.get(), "previewFileIcon"), c.fileIcon);
        EXPECT_EQ(state->pictureSource(), c.fileIcon ? QUrl() : MediaThumbnailProvider::urlFor(c.path));
        EXPECT_FALSE(state->isVideoLoading());
        // A tap on a picture does nothing by itself.
        state->tapped();
        EXPECT_EQ(newestDialog(), nullptr);
    }
    EXPECT_TRUE(players.empty());
}

TEST_F(FeedbackMediaTest, AVideoThumbnailShowsItsFirstFrameAndOpensThePlayer)
{
    std::unique_ptr<QQuickItem> item = preview(folder.filePath(QStringLiteral("clip.mp4")), false);
    ASSERT_TRUE(item);
    FeedbackMediaPreviewController *state = stateOf(item.get());
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(players[0]->initialized);
    EXPECT_TRUE(state->isVideoLoading());
    EXPECT_TRUE(visible(item.get(), "previewLoading"));
    EXPECT_FALSE(visible(item.get(), "previewPlayMark"));
    state->tapped(); // nothing while preparing
    EXPECT_EQ(newestDialog(), nullptr);

    emit players[0]->prepared();
    EXPECT_TRUE(state->isVideoReady());
    EXPECT_FALSE(visible(item.get(), "previewLoading"));
    EXPECT_TRUE(visible(item.get(), "previewPlayMark"));
    EXPECT_TRUE(visible(item.get(), "previewFrame"));
    EXPECT_FALSE(players[0]->playing); // the tile never plays

    // A tap opens the full-screen player over the black barrier.
    state->tapped();
    ASSERT_TRUE(waitUntil([&] { return newestDialog() != nullptr; }));
    OverlayEntry *entry = newestDialog();
    EXPECT_EQ(entry->body(), FeedbackMedia::playerBody());
    EXPECT_EQ(entry->maskColor(), QColor::fromRgba(0xDE000000));
    auto *dialog = controllerOf<FeedbackVideoPlayerController>(entry);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(players.size(), 2u);
    QPointer<CountedPlayer> playing = players[1];
    EXPECT_EQ(playing->path, folder.filePath(QStringLiteral("clip.mp4")));
    emit playing->prepared();
    EXPECT_TRUE(dialog->isReady());
    EXPECT_TRUE(playing->looping);
    EXPECT_TRUE(playing->playing);

    // Closing stops it, and the player goes with its dialog.
    dialog->close();
    EXPECT_TRUE(playing.isNull() || playing->stopped);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return playing.isNull();
    }));
    EXPECT_EQ(live, 1);
    item.reset();
    EXPECT_EQ(live, 0);
}

TEST_F(FeedbackMediaTest, APreparingPlayerGoesWithItsThumbnailOrItsFailure)
{
    // Removed while preparing: no player is left.
    std::unique_ptr<QQuickItem> removed = preview(folder.filePath(QStringLiteral("a.mov")), false);
    ASSERT_TRUE(removed);
    ASSERT_EQ(live, 1);
    removed.reset();
    pump();
    EXPECT_EQ(live, 0);

    // A video that cannot be played: the player goes and the file icon shows.
    std::unique_ptr<QQuickItem> failing = preview(file(QStringLiteral("b.mkv"), "no video"), false);
    ASSERT_TRUE(failing);
    FeedbackMediaPreviewController *state = stateOf(failing.get());
    ASSERT_EQ(players.size(), 2u);
    emit players[1]->failed();
    pump();
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(state->isVideoLoading());
    EXPECT_FALSE(state->isVideoReady());
    EXPECT_TRUE(state->showsFileIcon());
    EXPECT_TRUE(visible(failing.get(), "previewFileIcon"));
    state->tapped();
    EXPECT_EQ(newestDialog(), nullptr);
}

TEST_F(FeedbackMediaTest, ThePlayerShowsAnErrorAndTheViewerShowsPicturesOrThePlayer)
{
    // A video the player cannot play: the error icon.
    Pending<void> playerShown(FeedbackMedia::showFeedbackMediaViewer(folder.filePath(QStringLiteral("x.avi")), false));
    ASSERT_TRUE(waitUntil([&] { return newestDialog() != nullptr; }));
    EXPECT_EQ(newestDialog()->body(), FeedbackMedia::playerBody());
    auto *player = controllerOf<FeedbackVideoPlayerController>(newestDialog());
    ASSERT_NE(player, nullptr);
    emit players.back()->failed();
    EXPECT_TRUE(player->hasError());
    EXPECT_FALSE(player->isReady());
    player->close();
    ASSERT_TRUE(waitUntil([&] { return playerShown.done(); }));
    pump();
    EXPECT_EQ(live, 0);

    // Pictures: whole and zoomable, or the error icon when not decodable.
    struct Case {
        const char *name;
        QString path;
        bool decodable;
    };
    for (const Case &c : {Case{"a picture", picture(QStringLiteral("p.png")), true},
                          Case{"not a picture", file(QStringLiteral("q.jpg")), false}}) {
        SCOPED_TRACE(c.name);
        Pending<void> shown(FeedbackMedia::showFeedbackMediaViewer(c.path, true));
        ASSERT_TRUE(waitUntil([&] { return newestDialog() != nullptr; }));
        OverlayEntry *entry = newestDialog();
        EXPECT_EQ(entry->body(), FeedbackMedia::pictureViewerBody());
        EXPECT_EQ(entry->maskColor(), QColor::fromRgba(0xDE000000));
        auto *viewer = controllerOf<FeedbackPictureViewerController>(entry);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->decodable(), c.decodable);
        EXPECT_EQ(viewer->source(), QUrl::fromLocalFile(c.path));
        EXPECT_FALSE(shown.done());
        viewer->close();
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
        pump();
    }
    EXPECT_EQ(players.size(), 1u);
}

// The viewer's wheel zooms about the pointer: the point of the picture under
// it stays there. Turned down it zooms out at once, back to exactly the
// fitted size and no further. A drag pans the zoomed picture, never past its
// edge.
TEST_F(FeedbackMediaTest, TheViewersWheelZoomsAboutThePointerAndADragPans)
{
    // A portrait picture: fitted to the window's width, with a band above and below.
    QImage portrait(600, 900, QImage::Format_RGB32);
    portrait.fill(Qt::green);
    const QString path = folder.filePath(QStringLiteral("portrait.png"));
    ASSERT_TRUE(portrait.save(path, "PNG"));
    FeedbackPictureViewerController controller(path);
    page_views::PhoneWindow phone;
    std::unique_ptr<QQuickItem> page;
    QQuickItem *viewer = page_views::buildAndShow(phone.engine, phone.window, page, FeedbackMedia::pictureViewerBody(),
                                                  {{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    ASSERT_NE(viewer, nullptr);
    QQuickItem *picture = part(viewer, QStringLiteral("viewerPicture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; })); // Image.Ready
    page_views::laidOut(&phone.window);

    // Where the picture shows in the window.
    const auto shownRect = [&] {
        const qreal w = picture->property("paintedWidth").toReal();
        const qreal h = picture->property("paintedHeight").toReal();
        return QRectF(picture->mapToScene(QPointF((picture->width() - w) / 2, (picture->height() - h) / 2)),
                      QSizeF(w, h));
    };
    // The point of the picture (0 to 1 across and down) that shows at `at`.
    const auto pictureAt = [&](QPointF at) {
        const QRectF r = shownRect();
        return QPointF((at.x() - r.x()) / r.width(), (at.y() - r.y()) / r.height());
    };
    const QRectF fitted = shownRect();
    EXPECT_NEAR(fitted.x(), 0, 0.5);
    EXPECT_NEAR(fitted.y(), (812 - 562.5) / 2, 0.5);
    EXPECT_NEAR(fitted.width(), 375, 0.5);
    EXPECT_NEAR(fitted.height(), 562.5, 0.5);

    // In at the picture's lower right corner, notch by notch: the corner stays put.
    const QPointF corner = fitted.bottomRight() - QPointF(10, 10);
    const QPointF underPointer = pictureAt(corner);
    const auto turnAtCorner = [&](int notches) {
        const QRectF before = shownRect();
        page_views::turnWheelAt(phone.window, corner, QPoint(0, 120 * notches), [&] { return shownRect() != before; });
    };
    qreal width = fitted.width();
    for (int notch = 1; notch <= 4; ++notch) {
        SCOPED_TRACE(notch);
        turnAtCorner(1);
        EXPECT_GT(shownRect().width(), width + 1);
        width = shownRect().width();
        EXPECT_NEAR(pictureAt(corner).x(), underPointer.x(), 0.002);
        EXPECT_NEAR(pictureAt(corner).y(), underPointer.y(), 0.002);
    }
    // A notch down zooms out at once, about the same point.
    turnAtCorner(-1);
    EXPECT_LT(shownRect().width(), width - 1);
    EXPECT_GT(shownRect().width(), fitted.width() + 1);
    EXPECT_NEAR(pictureAt(corner).x(), underPointer.x(), 0.002);
    EXPECT_NEAR(pictureAt(corner).y(), underPointer.y(), 0.002);

    // A drag pans the zoomed picture with the pointer ...
    const QRectF zoomed = shownRect();
    page_views::dragMouse(phone.window, QPoint(180, 400), QPoint(40, 40));
    EXPECT_NEAR(shownRect().x(), zoomed.x() + 40, 0.5);
    EXPECT_NEAR(shownRect().y(), zoomed.y() + 40, 0.5);
    EXPECT_DOUBLE_EQ(shownRect().width(), zoomed.width());
    // ... up to its edge: its left edge stops at the window's, the band above
    // it zoomed with the picture.
    page_views::dragMouse(phone.window, QPoint(180, 400), QPoint(150, 250));
    EXPECT_NEAR(shownRect().x(), 0, 0.5);
    EXPECT_NEAR(shownRect().y(), fitted.y() * zoomed.width() / fitted.width(), 0.5);

    // Enough notches down give exactly the fitted picture; more change nothing,
    // and neither does a drag.
    const auto expectFitted = [&] {
        const QRectF r = shownRect();
        EXPECT_DOUBLE_EQ(r.x(), fitted.x());
        EXPECT_DOUBLE_EQ(r.y(), fitted.y());
        EXPECT_DOUBLE_EQ(r.width(), fitted.width());
        EXPECT_DOUBLE_EQ(r.height(), fitted.height());
    };
    turnAtCorner(-10);
    expectFitted();
    page_views::turnWheelAt(phone.window, corner, QPoint(0, -240), [] { return true; });
    expectFitted();
    page_views::dragMouse(phone.window, QPoint(180, 400), QPoint(-60, -60));
    expectFitted();
}

TEST_F(FeedbackMediaTest, TheFormPageShowsItsFieldsAndTheKeptText)
{
    WarningCapture warnings;
    QQuickWindow window;
    window.resize(375, 812);
    UIAdapter::instance().attach(&window);
    jump2Page(RouteNames::helpAndFeedback);
    pump();
    const Navigator::Entry &entry = Navigator::instance().entries().back();
    ASSERT_EQ(entry.name, RouteNames::helpAndFeedback);
    const RouteContext context{DependencyRegistry::instance(), entry.name, entry.arguments};
    QQmlComponent component(&engine, entry.route->page);
    std::unique_ptr<QQuickItem> page(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties(entry.route->pageProperties(context))));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(375, 812));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pump();
    auto *form = DependencyRegistry::instance().find<FeedbackController>();
    ASSERT_NE(form, nullptr);

    const QStringList texts = shownTexts(page.get());
    for (const char *text : {"意见反馈", "问题描述", "*", "0/200", "上传图片/视频", "0/5", "联系方式", "提交"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(shown(part(page.get(), QStringLiteral("addTile"))));

    // The description's hint shows whole, over more than one line, inside its field.
    QQuickItem *content = part(page.get(), QStringLiteral("contentInput"));
    ASSERT_NE(content, nullptr);
    QQuickItem *hint = part(page.get(), QStringLiteral("contentHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(shown(hint));
    EXPECT_FALSE(hint->property("truncated").toBool());
    EXPECT_GE(hint->property("lineCount").toInt(), 2);
    QQuickItem *fieldBox = part(page.get(), QStringLiteral("contentField"));
    ASSERT_NE(fieldBox, nullptr);
    const QRectF field = fieldBox->mapRectToScene(fieldBox->boundingRect());
    EXPECT_TRUE(field.contains(hint->mapRectToScene(hint->boundingRect())));

    // What the inputs show is what the form keeps.
    content->setProperty("text", QStringLiteral("ab😀"));
    EXPECT_FALSE(shown(hint));
    EXPECT_EQ(form->content(), QStringLiteral("ab😀"));
    EXPECT_EQ(part(page.get(), QStringLiteral("contentCounter"))->property("text").toString(), QStringLiteral("4/200"));
    QQuickItem *contact = part(page.get(), QStringLiteral("contactInput"));
    ASSERT_NE(contact, nullptr);
    contact->setProperty("text", QStringLiteral("138001380001"));
    EXPECT_EQ(contact->property("text").toString(), QStringLiteral("13800138000"));

    // Five attachments: five tiles and no add tile.
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << picture(QStringLiteral("t%1.png").arg(i));
    dialog->answer = five;
    runSync(form->handlePicker());
    pump();
    EXPECT_EQ(part(page.get(), QStringLiteral("fileCounter"))->property("text").toString(), QStringLiteral("5/5"));
    EXPECT_FALSE(shown(part(page.get(), QStringLiteral("addTile"))));
    ASSERT_TRUE(waitUntil([&] { return part(page.get(), QStringLiteral("attachment-4")) != nullptr; }));
    EXPECT_TRUE(!window.grabWindow().isNull());
    page.reset();
    UIAdapter::instance().attach(nullptr);
    EXPECT_TRUE(WarningCapture::unexpected().isEmpty()) << WarningCapture::text();
}
