// The popup dialog's layout rules and controls, the first-run guide, and both
// bodies built in QML.

#include "fakes/fake_https_server.h"
#include "pages/popup/new_guide_controller.h"
#include "popup_support.h"
#include "routes/routes_support.h"
#include "utils/ui_adapter.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Registration function of the Vrel QML types; PopupQmlTest's constructor and GuideBuildsInQml
// call it before building any body, so the `import Vrel` types of the dialog bodies resolve.
void qml_register_types_Vrel();

namespace {

using Json = nlohmann::ordered_json;

// Builds a popup model with id 1, then lets `edit` set the fields a case needs. It returns the
// model by value (not a PopUpRef like popupOf), because popDialogLayout takes a model and
// showPopDialog takes it inside a QVariant. `edit` is called without a check, so it must not be
// empty.
PopUpModel cardOf(const std::function<void(PopUpModel &)> &edit)
{
    PopUpModel popup;
    // Only the id is set here; every other field keeps PopUpModel's own default, so each case
    // names exactly the fields it changes.
    popup.id = 1;
    edit(popup);
    return popup;
}

// ---- Layout ----

TEST(PopDialogLayoutTest, LayoutAndSpacing)
{
    // One picture address serves every case that needs a picture; this test only computes layouts
    // and opens no dialog.
    const QString pic = QStringLiteral("https://127.0.0.1/p.png");
    struct Case {
        const char *name;
        PopUpModel popup;
        PopDialogLayout layout;
    };
    // Each case pairs a model with its whole expected PopDialogLayout, compared with ==, so a
    // change in any field of the layout fails that case and the streamed name tells which.
    const Case cases[] = {
        {"picture-only ignores the texts",
         cardOf([&pic](PopUpModel &p) {
             // popUpShowType 1 with a picture gives the picture-only row, and the title, text and
             // left button set here leave it unchanged.
             p.popUpShowType = 1;
             p.popUpShowImg = pic;
             p.popUpShowTitle = QStringLiteral("t");
             p.popUpShowText = QStringLiteral("x");
             p.popUpShowBtnLeft = QStringLiteral("l");
         }),
         {true, false, 0, 0, 0, false, false, true}},
        {"card without picture or body",
         cardOf([](PopUpModel &p) { p.popUpShowTitle = QStringLiteral("t"); }),
         {false, false, 0, 32, 33, false, false, false}},
        {"card with body",
         cardOf([](PopUpModel &p) { p.popUpShowText = QStringLiteral("x"); }),
         {false, false, 0, 22, 13, true, false, false}},
        {"card with picture and body",
         cardOf([&pic](PopUpModel &p) {
             // Type 2 with a picture and a body stays a card. Its row is the card-with-picture row
             // plus the body flag, unlike type 1 above.
             p.popUpShowType = 2;
             p.popUpShowImg = pic;
             p.popUpShowText = QStringLiteral("x");
         }),
         {false, true, 59, 41, 13, true, false, false}},
        {"card with picture, no body",
         cardOf([&pic](PopUpModel &p) { p.popUpShowImg = pic; }),
         {false, true, 59, 41, 33, false, false, false}},
        {"empty picture and texts count as none",
         cardOf([](PopUpModel &p) {
             // Empty strings set on purpose must count like unset fields: the expected row equals
             // the title-only card's.
             p.popUpShowImg = QString();
             p.popUpShowText = QString();
             p.popUpShowBtnLeft = QString();
         }),
         {false, false, 0, 32, 33, false, false, false}},
        {"left button and close button",
         cardOf([](PopUpModel &p) {
             // A left button text plus popUpBottomBtn 1 changes only the last two flags of the
             // plain card's row.
             p.popUpShowBtnLeft = QStringLiteral("l");
             p.popUpBottomBtn = 1;
         }),
         {false, false, 0, 32, 33, false, true, true}},
        {"popUpBottomBtn 0: no close control",
         cardOf([](PopUpModel &p) { p.popUpBottomBtn = 0; }),
         {false, false, 0, 32, 33, false, false, false}},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports every failing row by its name.
    for (const Case &c : cases)
        EXPECT_EQ(popDialogLayout(c.popup), c.layout) << c.name;
}

// ---- Controls ----

class PopDialogTest : public ::testing::Test, public PopupSchedulerFixture {
protected:
    // Opens `popup` through the launcher; each callback records its name and
    // whether the dialog had begun to close.
    PopDialogController *open(const PopUpModel &popup)
    {
        // record(name) makes a callback that appends the name with " after close" when no dialog
        // is open at the moment it runs, else " while open". That is how the table below proves a
        // control closes the dialog before calling back.
        const auto record = [this](const char *name) {
            return [this, name] {
                calls << QString::fromLatin1(name) +
                             (openDialogs() == 0 ? QStringLiteral(" after close") : QStringLiteral(" while open"));
            };
        };
        // showPopDialog takes the close, left and right callbacks in that order and the model
        // inside a QVariant. startDetached runs it without awaiting, and pump() lets the dialog
        // open so shown() can find its controller. open returns null when no dialog opened.
        vrel::async::startDetached(CommonDialogCatalogue::showPopDialog(record("close"), record("left"),
                                                                        record("right"), QVariant::fromValue(popup)));
        pump();
        return shown();
    }
    // Output of the record callbacks; each case of the controls test clears it before opening its
    // dialog.
    QStringList calls;
};

TEST_F(PopDialogTest, EachControlClosesFirstThenCallsBack)
{
    // `image` sets only type 1; the cases below use it as the picture-only layout.
    const PopUpModel image = cardOf([](PopUpModel &p) { p.popUpShowType = 1; });
    // `card` has a picture and a left button but no popUpBottomBtn. `cardWithClose` has only
    // popUpBottomBtn 1, so it offers close but no left button.
    const PopUpModel card = cardOf([](PopUpModel &p) {
        p.popUpShowImg = QStringLiteral("https://127.0.0.1/p.png");
        p.popUpShowBtnLeft = QStringLiteral("l");
    });
    const PopUpModel cardWithClose = cardOf([](PopUpModel &p) { p.popUpBottomBtn = 1; });
    using Tap = void (PopDialogController::*)();
    // `tap` is a pointer to a controller member function, applied to whichever dialog the case
    // opened.
    struct Case {
        const char *name;
        PopUpModel popup;
        Tap tap;
        QString call; // empty: nothing happens, the dialog stays
    };
    // A tap that acts yields exactly one call tagged "after close" and leaves no dialog. A tap on
    // a control the layout lacks yields nothing and leaves the dialog open. Note that the picture
    // of the picture-only layout fires the right callback, while the card's picture fires none.
    const Case cases[] = {
        {"picture of the picture-only layout", image, &PopDialogController::tapPicture, "right after close"},
        {"close of the picture-only layout", image, &PopDialogController::tapClose, "close after close"},
        {"picture of the card", card, &PopDialogController::tapPicture, ""},
        {"left of the card", card, &PopDialogController::tapLeft, "left after close"},
        {"right of the card", card, &PopDialogController::tapRight, "right after close"},
        {"close of a card without one", card, &PopDialogController::tapClose, ""},
        {"close of a card with one", cardWithClose, &PopDialogController::tapClose, "close after close"},
        {"left of a card without one", cardWithClose, &PopDialogController::tapLeft, ""},
    };
    // Each case opens a fresh dialog; `calls` is cleared first so only this case's callbacks are
    // counted.
    for (const Case &c : cases) {
        calls.clear();
        PopDialogController *dialog = open(c.popup);
        // ASSERT ends the test at the first case with no dialog, since the taps below would go
        // through a null pointer.
        ASSERT_NE(dialog, nullptr) << c.name;
        (dialog->*c.tap)();
        // A second tap while closing calls nothing more.
        (dialog->*c.tap)();
        // Because every case taps twice, a single expected entry also proves that the second tap
        // was ignored.
        EXPECT_EQ(calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call}) << c.name;
        // A count of 1 means the dialog stayed open after a tap on a missing control.
        EXPECT_EQ(openDialogs(), c.call.isEmpty() ? 1 : 0) << c.name;
        // The mask does not close it.
        RootReset::clean();
    }
}

// ---- QML ----

class PopupQmlTest : public PopDialogTest {
protected:
    // Registers the Vrel types and adds qrc:/ as an import path. It sizes the window to 375 x 812
    // (build's default) and attaches it to UIAdapter; the destructor attaches nullptr, which runs
    // before the window member is destroyed.
    PopupQmlTest()
    {
        qml_register_types_Vrel();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
    }
    ~PopupQmlTest() override { UIAdapter::instance().attach(nullptr); }

    // The newest dialog's body built in a window of the design size.
    std::unique_ptr<QObject> build(QSizeF size = QSizeF(375, 812))
    {
        // With no open dialog, build creates nothing and returns null.
        const auto open = openOf(OverlayEntry::Dialog);
        if (open.empty())
            return nullptr;
        // The body is the overlay entry's component, created with that entry's own properties as
        // its initial properties.
        QQmlComponent component(&qmlEngine, open.back()->body());
        std::unique_ptr<QObject> body(component.createWithInitialProperties(open.back()->properties()));
        // A failed creation reports the component's errors but still returns the empty pointer, so
        // callers ASSERT on the result.
        EXPECT_TRUE(body) << component.errorString().toStdString();
        // Only a QQuickItem body is parented, sized, shown and waited for. pump() then lets
        // bindings and layout settle before callers read heights or grab pixels.
        if (auto *item = qobject_cast<QQuickItem *>(body.get())) {
            item->setParentItem(window.contentItem());
            item->setSize(size);
            window.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            pump();
        }
        return body;
    }
    // Returns false both when no child has that objectName and when the child exists but is
    // hidden, so an EXPECT_FALSE on it cannot tell these apart.
    static bool visible(QObject *root, const char *name)
    {
        auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    }

    // Members are built in declaration order and destroyed in reverse, so this capture is set up
    // before the engine and window and outlives both. Its text() is static and read at the end of
    // the tests.
    WarningCapture warnings;
    QQmlEngine qmlEngine;
    QQuickWindow window;
};

TEST_F(PopupQmlTest, BothLayoutsBuild)
{
    // The card case: a title, a body of 400 characters and only a right button text.
    open(cardOf([](PopUpModel &p) {
        p.popUpShowTitle = QStringLiteral("标题");
        // The body is long enough to exceed its field, which the height check below relies on.
        p.popUpShowText = QString(400, QLatin1Char('x'));
        p.popUpShowBtnRight = QStringLiteral("好");
    }));
    // The card shows popCard and popRight. Left, close and the card picture stay hidden because
    // none of their fields are set.
    std::unique_ptr<QObject> card = build();
    ASSERT_TRUE(card);
    EXPECT_TRUE(visible(card.get(), "popCard"));
    EXPECT_TRUE(visible(card.get(), "popRight"));
    EXPECT_FALSE(visible(card.get(), "popLeft"));
    EXPECT_FALSE(visible(card.get(), "popClose"));
    EXPECT_FALSE(visible(card.get(), "popCardPicture"));
    auto *body = card->findChild<QQuickItem *>(QStringLiteral("popBody"));
    ASSERT_NE(body, nullptr);
    // The long body scrolls inside its field.
    EXPECT_GT(body->height(), 0);
    // A height below contentHeight means the body is clipped to a scrolling field instead of
    // growing to fit its text.
    EXPECT_LT(body->height(), body->property("contentHeight").toReal());
    // The QML body is destroyed before RootReset::clean() removes the dialog it was built from.
    card.reset();
    RootReset::clean();

    // The picture-only case shows popPicture and popClose and no card, matching the close control
    // the controls test finds on this layout.
    open(cardOf([](PopUpModel &p) { p.popUpShowType = 1; }));
    std::unique_ptr<QObject> image = build();
    ASSERT_TRUE(image);
    EXPECT_TRUE(visible(image.get(), "popPicture"));
    EXPECT_TRUE(visible(image.get(), "popClose"));
    EXPECT_FALSE(visible(image.get(), "popCard"));
    image.reset();
    // Any QML warning raised while building either layout fails the test.
    EXPECT_EQ(WarningCapture::text(), "");
}

// The picture-only popup draws its picture however it comes: already loaded
// when the dialog opens (a cache hit tells nothing), at once, or only after
// the dialog is up; its corners are rounded.
TEST_F(PopupQmlTest, ThePicturePopupDrawsItsPictureWheneverItComes)
{
    // A solid colour the test can look for in grabbed frames; the middle pixel matches it only
    // once the picture is drawn.
    const QRgb green = qRgb(0x30, 0xD8, 0x76);
    QByteArray png;
    {
        // A 186 x 200 PNG encoded into `png` in memory; the inner scope closes the buffer before
        // the server sends those bytes.
        QImage picture(186, 200, QImage::Format_RGB32);
        picture.fill(green);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // Every request, whatever its path, gets the PNG through the fallback.
    FakeHttpsServer pictures(FakeHttpsServer::Scheme::Http);
    std::function<void()> send;
    bool holding = false;
    // The lambda captures by reference, so `holding` is read when each request arrives. While it
    // is set, the reply is deferred: the server's sending function is stored in `send`, and the
    // body goes out only when the test calls it.
    pictures.setFallback([&](const FakeRequest &) {
        FakeReply reply;
        reply.contentType = "image/png";
        reply.body = png;
        if (holding)
            reply.defer = [&send](std::function<void()> sending) { send = std::move(sending); };
        return reply;
    });
    ASSERT_TRUE(pictures.start());

    // The three times a picture can arrive relative to the dialog; the loop runs each one.
    enum class Comes { loadedBefore, atOnce, afterTheDialogIsUp };
    struct Case {
        const char *name;
        Comes comes;
    };
    const Case cases[] = {
        {"already loaded", Comes::loadedBefore},
        {"at once", Comes::atOnce},
        {"after the dialog is up", Comes::afterTheDialogIsUp},
    };
    // `n` gives each case its own path (/p1.png, /p2.png, /p3.png), so an image cached by one case
    // cannot serve the next.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = pictures.origin() + QStringLiteral("/p%1.png").arg(++n);
        std::unique_ptr<QObject> earlier;
        // For "already loaded", a separate Image fetches the same address and waits for it to be
        // ready before the dialog opens. `earlier` keeps it alive for the whole case.
        if (c.comes == Comes::loadedBefore) {
            QQmlComponent image(&qmlEngine);
            image.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }").arg(address).toUtf8(), QUrl());
            earlier.reset(image.create());
            ASSERT_TRUE(earlier);
            ASSERT_TRUE(waitUntil([&] { return earlier->property("status").toInt() == 1; })); // Image.Ready
        }
        // Holding is set before open(), so only the last case's request is deferred. `send` is
        // reset so the wait below sees this case's request and not an older one.
        holding = c.comes == Comes::afterTheDialogIsUp;
        send = nullptr;
        open(cardOf([&address](PopUpModel &p) {
            p.popUpShowType = 1;
            p.popUpShowImg = address;
        }));
        std::unique_ptr<QObject> body = build();
        ASSERT_TRUE(body);
        auto *picture = body->findChild<QQuickItem *>(QStringLiteral("popPicture"));
        ASSERT_NE(picture, nullptr);
        // Both probe points are in scene coordinates. The corner probe sits 2 px inside the
        // picture's top-left, where a rounded corner leaves the picture colour out.
        const QRectF box = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
        const QPoint middle = box.center().toPoint();
        const QPoint corner = (box.topLeft() + QPointF(2, 2)).toPoint();
        // In the deferred case, the test first waits for the request to arrive. It then checks
        // that the middle is not yet green, and only then releases the reply.
        if (c.comes == Comes::afterTheDialogIsUp) {
            ASSERT_TRUE(waitUntil([&] { return bool(send); }));
            pump();
            EXPECT_NE(window.grabWindow().pixel(middle), green);
            send();
        }
        // What the window shows, frame after frame, until the picture is in it.
        QImage frame;
        // Frames are grabbed until the middle pixel is green; the last frame is kept for the
        // corner check.
        EXPECT_TRUE(waitUntil([&] {
            frame = window.grabWindow();
            return frame.pixel(middle) == green;
        })) << "no picture in the popup";
        // If the corners were square, this pixel would be the picture colour too.
        EXPECT_NE(frame.pixel(corner), green) << "the corner is rounded";
        body.reset();
        // Each case ends with no dialog open, so build() in the next case finds only that case's
        // dialog.
        RootReset::clean();
    }
    // The whole run, including three picture loads, must raise no QML warning.
    EXPECT_EQ(WarningCapture::text(), "");
}

// ---- First-run guide ----

TEST(GuideLayoutTest, ZonesLieOverTheDrawnButtonsAtAnySize)
{
    // Where the pictures draw their buttons (picture pixels of 853 x 1844).
    const QPointF next(426.5 / 853, 1640.0 / 1844);
    // Each button's position as a fraction of the picture's width and height, matching the 853 x
    // 1844 pixel coordinates above.
    const QPointF skip(739.0 / 853, 103.0 / 1844);
    // Portrait, short, landscape, very tall and square sizes, so the area must fit by width in
    // some cases and by height in others.
    const QSizeF sizes[] = {{375, 812}, {375, 667}, {1280, 720}, {420, 1600}, {900, 900}};
    for (const QSizeF &size : sizes) {
        // The second argument is the top inset; 0 here, and 40 in the last check.
        const GuideLayout layout = guideLayout(size, 0);
        // The area keeps the pictures' aspect of 853:1844 at every size.
        EXPECT_NEAR(layout.area.width() / layout.area.height(), 853.0 / 1844, 1e-6);
        // The area lies inside the window, with 0.01 of slack for rounding.
        EXPECT_TRUE(QRectF(QPointF(0, 0), size).adjusted(-0.01, -0.01, 0.01, 0.01).contains(layout.area));
        EXPECT_NEAR(layout.area.center().x(), size.width() / 2, 1e-6);
        // Maps a fraction of the picture to window coordinates inside the area, e.g. a fraction of
        // (0.5, y) lands on the area's horizontal centre.
        const auto at = [&layout](QPointF f) {
            return QPointF(layout.area.left() + f.x() * layout.area.width(),
                           layout.area.top() + f.y() * layout.area.height());
        };
        // The tap zones must cover the drawn buttons at every size, and both zones must lie inside
        // the area.
        EXPECT_TRUE(layout.bottomZone.contains(at(next))) << size.width() << "x" << size.height();
        EXPECT_TRUE(layout.skipZone.contains(at(skip))) << size.width() << "x" << size.height();
        EXPECT_TRUE(layout.area.contains(layout.bottomZone));
        EXPECT_TRUE(layout.area.contains(layout.skipZone));
    }
    // Below a top inset.
    EXPECT_GE(guideLayout(QSizeF(375, 812), 40).area.top(), 40);
}

// Helpers for the guide tests on the popup scheduler fixture.
class GuideTest : public ::testing::Test, public PopupSchedulerFixture {
protected:
    // Keeps the recorded event lines that contain guide_complete.
    QStringList guideEvents() const { return events.lines->filter(QStringLiteral("guide_complete")); }
};

TEST_F(GuideTest, BottomZoneTurnsPagesAndCompletesOnTheLast)
{
    // The dialog's bool result stays pending until the guide is finished or skipped; pump() opens
    // the guide.
    Pending<bool> result(CommonDialogCatalogue::showNewGuideCheckDialog());
    pump();
    auto *guide = controllerOf<NewGuideController>(openOf(OverlayEntry::Dialog).back());
    ASSERT_NE(guide, nullptr);
    // The bottom zone does not turn the page itself. It emits pageRequested with the next index,
    // and the view reports back through pageSettled, whose settled page decides skip visibility
    // and completion.
    QSignalSpy requested(guide, &NewGuideController::pageRequested);
    EXPECT_EQ(guide->pages(), (QStringList{"qrc:/assets/images/img_guide_1.webp", "qrc:/assets/images/img_guide_2.webp",
                                           "qrc:/assets/images/img_guide_3.webp"}));
    EXPECT_EQ(guide->pageAnimationMs(), 250);

    // Page 1: the bottom zone asks for page 2 and reports nothing; no skip.
    EXPECT_FALSE(guide->skipVisible());
    // On the first page, skip is hidden and a tap on it does nothing: no event and no result.
    guide->tapSkip();
    guide->tapBottom();
    ASSERT_EQ(requested.count(), 1);
    // The index is zero-based, so 1 is the second page.
    EXPECT_EQ(requested.at(0).at(0).toInt(), 1);
    // Settled on the second page, skip is still hidden and still does nothing.
    guide->pageSettled(1);
    guide->tapSkip();
    EXPECT_FALSE(guide->skipVisible());
    EXPECT_TRUE(guideEvents().isEmpty());
    EXPECT_FALSE(result.done());

    // After the third and last page (index 2) settles, skip becomes visible.
    guide->tapBottom();
    guide->pageSettled(2);
    EXPECT_TRUE(guide->skipVisible());
    // Two taps on the last page request no new page (the count stays 2) and complete once: exactly
    // one guide_complete line with type "complete".
    guide->tapBottom();
    guide->tapBottom();
    EXPECT_EQ(requested.count(), 2);
    pump();
    // After completion, the result is true and isFinishedNewGuide is stored as true.
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value());
    EXPECT_EQ(guideEvents(), QStringList{R"(guide_complete {"type":"complete"})"});
    EXPECT_TRUE(SPUtils::getBool(QStringLiteral("isFinishedNewGuide")));
}

TEST_F(GuideTest, SkipOnTheLastPageThenTheHomePopupsStart)
{
    // Registers the fixture's scheduler as the PopupScheduler for this scope. A home popup with id
    // 1 and priority 0 is queued before the guide opens.
    ScopedRegistration<PopupScheduler> popups{static_cast<PopupScheduler *>(&scheduler)};
    scheduler.filterPop(PopQueue{popupOf(1, 0)});
    Pending<bool> result(CommonDialogCatalogue::showNewGuideCheckDialog());
    pump();
    auto *guide = controllerOf<NewGuideController>(openOf(OverlayEntry::Dialog).back());
    ASSERT_NE(guide, nullptr);
    // Settling straight on index 2 puts the guide on its last page, the only page where skip acts.
    guide->pageSettled(2);
    guide->tapSkip();
    pump();
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value());
    // A skip reports type "skip" where the bottom zone reported "complete", and it still makes the
    // result true.
    EXPECT_EQ(guideEvents(), QStringList{R"(guide_complete {"type":"skip"})"});
    // The waiting home popup opens at once.
    EXPECT_EQ(viewed(), QStringList{"1"});
    EXPECT_NE(shown(), nullptr);
    // Closes the popup that opened after the guide.
    RootReset::clean();

    // Finished before: true at once, no guide and no popups.
    Pending<bool> again(CommonDialogCatalogue::showNewGuideCheckDialog());
    pump();
    ASSERT_TRUE(again.done());
    EXPECT_TRUE(again.value());
    EXPECT_EQ(openDialogs(), 0);
    EXPECT_EQ(viewed(), QStringList{"1"});
}

TEST_F(GuideTest, GuideBuildsInQml)
{
    // A capture, engine and registration of its own, since GuideTest has none of PopupQmlTest's
    // QML setup.
    WarningCapture warnings;
    qml_register_types_Vrel();
    QQmlEngine qmlEngine;
    qmlEngine.addImportPath(QStringLiteral("qrc:/"));
    Pending<bool> result(CommonDialogCatalogue::showNewGuideCheckDialog());
    pump();
    // The guide's overlay entry provides both the body component and the properties it is created
    // with.
    OverlayEntry *entry = openOf(OverlayEntry::Dialog).back();
    auto *guide = controllerOf<NewGuideController>(entry);
    ASSERT_NE(guide, nullptr);
    QQmlComponent component(&qmlEngine, entry->body());
    std::unique_ptr<QObject> body(component.createWithInitialProperties(entry->properties()));
    ASSERT_TRUE(body) << component.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(body.get());
    ASSERT_NE(item, nullptr);
    // The body is sized but never put in a window; the test only checks its pictures and parts.
    item->setSize(QSizeF(375, 812));
    // The pictures are in the library's resources.
    for (const QString &page : guide->pages())
        EXPECT_FALSE(QImage(QStringLiteral(":") + page.mid(4)).isNull()) << page.toStdString();
    // The guide starts on its first page, where skip is hidden, so its zone is not visible.
    auto *skipZone = body->findChild<QQuickItem *>(QStringLiteral("guideSkipZone"));
    ASSERT_NE(skipZone, nullptr);
    EXPECT_FALSE(skipZone->isVisible());
    body.reset();
    EXPECT_EQ(WarningCapture::text(), "");
}

} // namespace
