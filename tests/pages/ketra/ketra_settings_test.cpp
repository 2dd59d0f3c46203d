// The request inspector's settings screen and its widgets, drawn offscreen.

#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/ketra_owner/app_inspector.h"
#include "network/ketra_owner/localization.h"
#include "page_views.h"
#include "pages/ketra/ketra_settings_controller.h"
#include "pages/ketra/ketra_settings_route.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/scoped_service.h"
#include "utils/sp_utils.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ketra_owner;
using page_views::part;
using page_views::shownTexts;

// The store's loader always throws, so with setMemoryOnly the settings screen works on values held
// in memory; the unreachable co_return makes the lambda a coroutine, so the throw surfaces through
// the task rather than at the call.
std::shared_ptr<SPStore> memoryStore()
{
    auto store = std::make_shared<SPStore>([]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        throw StoreError("offline");
        co_return std::shared_ptr<PreferencesStore>{};
    });
    store->setMemoryOnly();
    return store;
}

// Reads the settings JSON back from preferences, showing what was stored rather than what the
// controller holds.
Settings storedSettings()
{
    return Settings::fromJson(
        nlohmann::ordered_json::parse(SPUtils::getString(QStringLiteral("ketra_settings_owner")).toStdString()));
}

// Members are built in declaration order, so the store and texts exist before the inspector that
// is given texts.get().
class KetraSettingsScreen : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    // Resets the navigator so each test starts without the previous test's pages.
    ~KetraSettingsScreen() override { DependencyRegistry::instance().required<Navigator>().reset(); }

    QQuickItem *openScreen() { return open(RouteNames::ketraSettings); }
    KetraSettingsController *controller() { return DependencyRegistry::instance().find<KetraSettingsController>(); }
    void clickAt(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        pump();
    }
    // Creates the directory first; an empty grab fails the test before anything is saved.
    void saveShot(const QString &name)
    {
        QDir().mkpath(QStringLiteral("/tmp/inspector-shots"));
        const QImage shot = window.grabWindow();
        ASSERT_FALSE(shot.isNull());
        shot.save(QStringLiteral("/tmp/inspector-shots/") + name);
    }

    ScopedService<SPStore> store{memoryStore()};
    ScopedService<Localization> texts;
    ScopedService<SharedPreferencesManager> inspector{makeAppInspector(texts.get())};
};

TEST_F(KetraSettingsScreen, ShowsItsSectionsWithTheCurrentSettings)
{
    // A threshold of 250 is stored before opening, so the screen must show it as "Current Value:
    // 250 apis".
    runSync(inspector->setSettings(Settings::defaultObject().copyWith(250)));
    QQuickItem *page = openScreen();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(rendered());
    saveShot(QStringLiteral("settings-en.png"));

    const QStringList shown = shownTexts(page);
    for (const char *text :
         {"Ketra",
          "Notification",
          "Show",
          "Duration",
          "Current Value: 2 seconds",
          "Alignment",
          "BottomCenter",
          "APIs Listing Screen",
          "Selected Http Method",
          "Http Method: ",
          "ALL",
          "Show Requests Statistics",
          "API Requests",
          "Threshold",
          "Current Value: 250 apis",
          "Select the value carefully, a large number may result in huge consumption of user device's memory.",
          "Deletion of Requests",
          "Show Confirm Dialog",
          "Language",
          "Ketra Language",
          "english"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    // Headings, then rows, in the screen's order.
    EXPECT_LT(shown.indexOf(QStringLiteral("Notification")), shown.indexOf(QStringLiteral("APIs Listing Screen")));
    EXPECT_LT(shown.indexOf(QStringLiteral("API Requests")), shown.indexOf(QStringLiteral("Deletion of Requests")));
    EXPECT_LT(shown.indexOf(QStringLiteral("Deletion of Requests")), shown.indexOf(QStringLiteral("Ketra Language")));
    // The bar is taken as the title's parent, since the check reads its height and colour.
    QQuickItem *bar = part(page, QStringLiteral("ketraTitle"))->parentItem();
    EXPECT_EQ(bar->height(), 56);
    EXPECT_EQ(bar->property("color").value<QColor>(), QColor(0xFF01569Au));
    EXPECT_FALSE(controller()->rightToLeft());
}

TEST_F(KetraSettingsScreen, ControlsStoreWholeValues)
{
    ASSERT_NE(openScreen(), nullptr);
    KetraSettingsController *screen = controller();
    struct Case {
        const char *name;
        std::function<void()> change;
        std::function<bool(const Settings &)> holds;
    };
    // Slider values keep only their whole part: 2 + 7 × 8/9 ≈ 8.22 stores 8, and 999.9 stores 999
    // rather than reaching 1000.
    const Case cases[] = {
        {"duration at the second position", [&] { screen->setDurationSlider(2 + 8.0 / 9); },
         [](const Settings &s) { return s.duration.count() == 2; }},
        {"duration at the eighth position", [&] { screen->setDurationSlider(2 + 7 * 8.0 / 9); },
         [](const Settings &s) { return s.duration.count() == 8; }},
        {"duration at the last position", [&] { screen->setDurationSlider(10); },
         [](const Settings &s) { return s.duration.count() == 10; }},
        {"threshold 990", [&] { screen->setThresholdSlider(990.0000001); },
         [](const Settings &s) { return s.apiThresholds == 990; }},
        {"threshold just under 1000", [&] { screen->setThresholdSlider(999.9); },
         [](const Settings &s) { return s.apiThresholds == 999; }},
        {"notification off", [&] { screen->setShowNotification(false); },
         [](const Settings &s) { return !s.showNotification; }},
        {"stats off", [&] { screen->setShowRequestsStats(false); },
         [](const Settings &s) { return !s.showRequestsStats; }},
        {"no confirmation", [&] { screen->setShowDeleteConfirmDialog(false); },
         [](const Settings &s) { return !s.showDeleteConfirmDialog; }},
        {"method put", [&] { screen->setHttpMethod(2); },
         [](const Settings &s) { return s.httpMethod == HttpMethod::put; }},
        {"alignment top left", [&] { screen->setAlignment(-1, -1); },
         [](const Settings &s) {
             return s.notificationAlignment == Alignment{-1, -1};
         }},
    };
    // Each change must show at once in the working copy, and in the stored JSON and in the
    // inspector once settle lets the write finish.
    for (const Case &c : cases) {
        c.change();
        EXPECT_TRUE(c.holds(screen->working())) << c.name;
        settle();
        EXPECT_TRUE(c.holds(storedSettings())) << c.name;
        EXPECT_TRUE(c.holds(inspector->settings())) << c.name;
    }
    pump();
    // pages.back() is the screen on top, drawn with the values from every case above.
    const QStringList shown = shownTexts(pages.back().get());
    EXPECT_TRUE(shown.contains(QStringLiteral("Current Value: 999 apis")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Current Value: 10 seconds")));
    EXPECT_TRUE(shown.contains(QStringLiteral("TopLeft")));
    EXPECT_TRUE(shown.contains(QStringLiteral("PUT")));
}

TEST_F(KetraSettingsScreen, AlignmentTitles)
{
    struct Case {
        Alignment alignment;
        const char *title;
    };
    // Only exact -1, 0 and 1 pairs have names; (0.5, 0.5) and (1, 0.999) give an empty title.
    const Case cases[] = {
        {{0, 1}, "BottomCenter"}, {{-1, 1}, "BottomLeft"}, {{1, 1}, "BottomRight"}, {{0, 0}, "Center"},
        {{-1, 0}, "CenterLeft"},  {{1, 0}, "CenterRight"}, {{0, -1}, "TopCenter"},  {{-1, -1}, "TopLeft"},
        {{1, -1}, "TopRight"},    {{0.5, 0.5}, ""},        {{1, 0.999}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KetraSettingsController::alignmentMenuTitle(c.alignment), QString::fromLatin1(c.title)) << c.title;

    // Stored (0.5, 0.5): the menu shows an empty title.
    runSync(inspector->setSettings(Settings::defaultObject().copyWith({}, {}, {}, {}, Alignment{0.5, 0.5})));
    QQuickItem *page = openScreen();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(part(page, QStringLiteral("alignmentTitle"))->property("text").toString(), QString());
}

TEST_F(KetraSettingsScreen, UrduShowsAtTheNextSettingsReadRightToLeft)
{
    QQuickItem *page = openScreen();
    ASSERT_NE(page, nullptr);
    // Index 1 of the language menu is Urdu; the choice is stored but this screen keeps English.
    controller()->setLanguage(1);
    settle();
    EXPECT_EQ(storedSettings().language, Language::urdu);
    // Still English on this screen.
    EXPECT_FALSE(controller()->rightToLeft());
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("Notification")));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("urdu")));

    // Reading the settings again switches the texts to Urdu and right-to-left, so a newly opened
    // screen shows them.
    runSync(inspector->getSettings());
    EXPECT_TRUE(texts->rightToLeft());
    page = openScreen();
    ASSERT_NE(page, nullptr);
    pump();
    saveShot(QStringLiteral("settings-ur.png"));
    const QStringList shown = shownTexts(page);
    EXPECT_TRUE(shown.contains(QStringLiteral("اطلاع")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Ketra زبان")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Notification")));
    // Mirrored: the back arrow stands at the right end of the bar.
    QQuickItem *back = part(page, QStringLiteral("ketraBackButton"));
    ASSERT_NE(back, nullptr);
    // In a mirrored layout the back button's left edge lies past the middle of the page.
    EXPECT_GT(back->mapToScene(QPointF(0, 0)).x(), page->width() / 2);
}

TEST_F(KetraSettingsScreen, MethodMenuShowsWhatItIsGivenAndReportsEveryChoice)
{
    QQuickItem *page = openScreen();
    ASSERT_NE(page, nullptr);
    // The menu box is expected to be 48 tall and to show ALL before any choice.
    QQuickItem *menuBox = part(page, QStringLiteral("httpMethodsMenu"));
    ASSERT_NE(menuBox, nullptr);
    EXPECT_EQ(menuBox->height(), 48);
    EXPECT_EQ(part(menuBox, QStringLiteral("selectedMethodLabel"))->property("text").toString(), QStringLiteral("ALL"));
    QSignalSpy changes(controller(), &KetraSettingsController::settingsChanged);

    clickAt(menuBox);
    // Entries are created only when the menu opens, under the window's content item; the wait ends
    // once the last of the six exists.
    ASSERT_TRUE(waitUntil([&] { return part(window.contentItem(), QStringLiteral("methodEntry5")) != nullptr; }));
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        QQuickItem *entry = part(window.contentItem(), QStringLiteral("methodEntry%1").arg(i));
        ASSERT_NE(entry, nullptr) << i;
        names.append(shownTexts(entry).join(QString()));
        // Only entry 0, ALL, has its radio checked at first.
        EXPECT_EQ(part(entry, QStringLiteral("radio"))->property("checked").toBool(), i == 0) << i;
    }
    EXPECT_EQ(names, (QStringList{"ALL", "GET", "POST", "PUT", "PATCH", "DELETE"}));
    // The selected entry again: the choice still runs.
    clickAt(part(window.contentItem(), QStringLiteral("methodEntry0")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller()->httpMethod(), static_cast<int>(HttpMethod::none));

    clickAt(menuBox);
    // Waits for the entry to be visible as well, since entries from the earlier opening may still
    // exist while closed.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *get = part(window.contentItem(), QStringLiteral("methodEntry1"));
        return get != nullptr && get->isVisible();
    }));
    clickAt(part(window.contentItem(), QStringLiteral("methodEntry1")));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(controller()->httpMethod(), static_cast<int>(HttpMethod::get));
    pump();
    EXPECT_EQ(part(menuBox, QStringLiteral("selectedMethodLabel"))->property("text").toString(), QStringLiteral("GET"));
}

TEST_F(KetraSettingsScreen, TheConfirmationAnswersYesOnlyForYes)
{
    QQuickItem *page = openScreen();
    ASSERT_NE(page, nullptr);
    // The dialog is created on its own on the open page, so its answers can be tested apart from
    // any deletion.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/pages/ketra/ConfirmationDialog.qml")));
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(page)},
         {QStringLiteral("title"), QStringLiteral("Deletion of a Record")},
         {QStringLiteral("message"), QStringLiteral("Are you sure you want to delete the record permanently?")}}));
    ASSERT_TRUE(dialog) << component.errorString().toStdString();
    // The string form of SIGNAL is used because decided is a signal declared in the QML dialog.
    QSignalSpy decided(dialog.get(), SIGNAL(decided(bool)));

    struct Case {
        const char *press; // an object name, or null for a tap outside
        bool closes;
        bool answer;
    };
    // A tap outside must leave the dialog open with no answer; No and Yes close it, and only Yes
    // answers true.
    const Case cases[] = {{nullptr, false, false}, {"confirmationNo", true, false}, {"confirmationYes", true, true}};
    for (const Case &c : cases) {
        // Reopens the dialog when the previous case closed it.
        if (!dialog->property("visible").toBool())
            QMetaObject::invokeMethod(dialog.get(), "open");
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        decided.clear();
        if (c.press) {
            clickAt(part(window.contentItem(), QString::fromLatin1(c.press)));
        } else {
            // Taps a point the test treats as outside the dialog.
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 800));
            pump();
        }
        if (!c.closes) {
            // Waits 50 ms so a close, had it begun, would show before the check.
            spin(50);
            EXPECT_TRUE(dialog->property("visible").toBool());
            EXPECT_EQ(decided.count(), 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return decided.count() == 1; })) << c.press;
        EXPECT_EQ(decided.at(0).at(0).toBool(), c.answer) << c.press;
    }
}

} // namespace
