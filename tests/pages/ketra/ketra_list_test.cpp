// The request inspector's list screen: its tabs and filters, the counters,
// selection and deletion with and without the confirmation, the search's
// delay on the test clock, and the page drawn offscreen.

#include "features_shared/ketra/ketra_ui_helper.h"
#include "ketra_support.h"
#include "page_views.h"
#include "pages/ketra/ketra_details_controller.h"
#include "pages/ketra/ketra_list_controller.h"
#include "pages/ketra/ketra_settings_route.h"
#include "routes/navigator.h"
#include "routes/route_names.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace ketra_support;
using ketra_owner::HttpMethod;
using ketra_owner::Settings;
using page_views::part;
using page_views::shownTexts;

// Builds each record's request-time text in the given order; tests compare this with storedTimes()
// to show that the store and the controller's list hold the same records in the same order.
QStringList times(const std::vector<ApiResponse> &records)
{
    QStringList out;
    for (const ApiResponse &r : records)
        out.append(r.requestTimeText());
    return out;
}

// Collects the paths in record order, so every comparison below also checks the order in which the
// controller lists records.
QStringList paths(const std::vector<ApiResponse> &records)
{
    QStringList out;
    for (const ApiResponse &r : records)
        out.append(r.path);
    return out;
}

// Each test gets its own InspectorServices, and the controller is held in a member so a test can
// reset it to stand for leaving the screen.
class KetraList : public ::testing::Test {
protected:
    // Stores `records` and makes the screen's controller once it has read them.
    KetraListController &open(const std::vector<ApiResponse> &records)
    {
        // The records are stored first because the controller is built from the registry and reads
        // them itself; the wait uses EXPECT, so a load that never finishes fails the test but
        // still returns the controller.
        store(records);
        controller = std::make_unique<KetraListController>(
            KetraListController::Parts::fromRegistry(DependencyRegistry::instance()));
        EXPECT_TRUE(waitUntil([&] { return controller->loaded(); }));
        return *controller;
    }
    // Runs the settings write to completion, so the next step already sees the new settings.
    void useSettings(const Settings &settings) { runSync(services.inspector->setSettings(settings)); }

    InspectorServices services;
    std::unique_ptr<KetraListController> controller;
};

// Only 200 through 299 count as success; 199 and 300 sit on either side of that range, and -1,
// 1xx, 3xx and 600 all take the fallback orange, while 404 is red and 503 purple.
TEST_F(KetraList, SplitsRecordsIntoSuccessAndFailed)
{
    struct Case {
        qint64 status;
        bool success;
        QColor color;
    };
    // Colours are ARGB with full alpha, so they compare equal to the model's opaque colours.
    const QColor green(0xFF4CAF50u), red(0xFFF44336u), purple(0xFF9C27B0u), orange(0xFFFF9800u);
    const Case cases[] = {{-1, false, orange}, {100, false, orange}, {199, false, orange}, {200, true, green},
                          {204, true, green},  {299, true, green},   {300, false, orange}, {302, false, orange},
                          {404, false, red},   {503, false, purple}, {600, false, orange}};
    for (const Case &c : cases) {
        ApiResponse r = record(c.status);
        EXPECT_EQ(KetraListController::isSuccess(r), c.success) << c.status;
        EXPECT_EQ(KetraRecordListModel::statusColor(c.status), c.color) << c.status;
    }
}

TEST_F(KetraList, MethodFilterAndSearch)
{
    // The method "post" is lower case on purpose: the POST filter below still matches it. Status
    // 150 and -1 both count as failed, and one record has an empty base URL.
    KetraListController &list = open({
        record(200, "GET", "/s/v1/user/info", "https://api.example.test", 9),
        record(204, "post", "/s/v1/API/log", "https://log.example.test", 8),
        record(500, "POST", "/s/v1/order", "https://api.example.test", 7),
        record(-1, "HEAD", "/probe", "https://probe.example.test", 6),
        record(150, "DELETE", "/s/v1/a", "", 5),
        record(502, "PATCH", "/x/150", "https://api.example.test", 4),
    });
    // Newest first, as the store gives them.
    EXPECT_EQ(paths(list.successApis()), (QStringList{"/s/v1/user/info", "/s/v1/API/log"}));
    // Failed holds the 500, -1, 150 and 502 records, kept in the store's order.
    EXPECT_EQ(paths(list.failedApis()), (QStringList{"/s/v1/order", "/probe", "/s/v1/a", "/x/150"}));

    struct Case {
        HttpMethod method;
        const char *search;
        QStringList success;
        QStringList failed;
    };
    // "50" matches status 500, status 150 and the path "/x/150", which also has status 502. "API"
    // matches the path "/s/v1/API/log" and every "api.example.test" address, and "2025-03-01
    // 09:05:06" is the start of the probe record's time text.
    const Case cases[] = {
        {HttpMethod::post, "", {"/s/v1/API/log"}, {"/s/v1/order"}},
        {HttpMethod::get, "", {"/s/v1/user/info"}, {}},
        {HttpMethod::delete_, "", {}, {"/s/v1/a"}},
        // A method outside the five shows only without a filter.
        {HttpMethod::put, "", {}, {}},
        // Status codes, addresses, paths and times that contain "50".
        {HttpMethod::none, "50", {}, {"/s/v1/order", "/s/v1/a", "/x/150"}},
        // Compared in lower case.
        {HttpMethod::none, "API", {"/s/v1/user/info", "/s/v1/API/log"}, {"/s/v1/order", "/x/150"}},
        {HttpMethod::none, "LOG.example", {"/s/v1/API/log"}, {}},
        {HttpMethod::none, "2025-03-01 09:05:06", {}, {"/probe"}},
        {HttpMethod::post, "order", {}, {"/s/v1/order"}},
        {HttpMethod::none, "nothing like it", {}, {}},
    };
    // While the scoped clock is installed, the search delay runs only when the test advances this
    // clock, so the filtered lists change at a known point.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        // The controller takes the method as the enum's integer, as the screen's menu passes it.
        list.setMethod(static_cast<int>(c.method));
        list.setSearchFieldText(QString::fromUtf8(c.search));
        // Advancing by exactly the delay applies the typed text; without it the lists would still
        // show the previous search.
        clock.advance(KetraListController::kSearchDelay);
        EXPECT_EQ(paths(list.successApis()), c.success);
        EXPECT_EQ(paths(list.failedApis()), c.failed);
        EXPECT_EQ(list.successRecords()->count(), c.success.size());
        EXPECT_EQ(list.failedRecords()->count(), c.failed.size());
        // The counters ignore the filters.
        EXPECT_EQ(list.successCount(), 2);
        EXPECT_EQ(list.failedCount(), 4);
        EXPECT_EQ(list.remaining(), 94);
    }
}

// The clock is installed before open() so the controller's delay timer is created on the manual
// clock.
TEST_F(KetraList, SearchWaitsHalfASecondAndKeepsWhatWasTyped)
{
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    KetraListController &list = open({record(200, "GET", "/a", "https://api.example.test", 2),
                                      record(200, "GET", "/b", "https://api.example.test", 1)});
    list.setSearchFieldText(QStringLiteral("/"));
    clock.advance(std::chrono::milliseconds(300));
    // Typing again 300 ms after the first change restarts the wait: 499 ms later, 799 ms since the
    // first change, nothing is applied yet.
    list.setSearchFieldText(QStringLiteral("/b"));
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(list.searchText(), QString());
    EXPECT_EQ(list.successRecords()->count(), 2);

    // A change of the screen inside the window keeps the typed text.
    list.setMethod(static_cast<int>(HttpMethod::get));
    // setMethod and toggleSearchShown both run inside the pending window; neither may drop or
    // apply the typed "/b" early.
    list.toggleSearchShown();
    EXPECT_EQ(list.searchFieldText(), QStringLiteral("/b"));

    // This 1 ms makes a full 500 ms since the last change, the point where the test expects the
    // search to apply.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(list.searchText(), QStringLiteral("/b"));
    EXPECT_EQ(paths(list.successApis()), (QStringList{"/b"}));
    // Once fired, the delay timer must leave nothing scheduled on the clock.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Hiding the field keeps the search in force.
    list.toggleSearchShown();
    EXPECT_EQ(paths(list.successApis()), (QStringList{"/b"}));

    // Leaving the screen with a search pending cancels it.
    list.setSearchFieldText(QStringLiteral("/a"));
    // Destroying the controller with "/a" still waiting must also remove its timer, or it would
    // fire on a freed controller.
    controller.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(KetraList, NoRecords)
{
    // With nothing stored, remaining is the whole threshold, and select-all reads Checked; a tap
    // leaves it Checked with nothing selected.
    KetraListController &list = open({});
    EXPECT_EQ(list.successCount(), 0);
    EXPECT_EQ(list.failedCount(), 0);
    EXPECT_EQ(list.remaining(), 100);
    EXPECT_EQ(list.selectAllState(), Qt::Checked);
    list.tapSelectAll();
    EXPECT_EQ(list.selectAllState(), Qt::Checked);
    EXPECT_FALSE(list.anySelected());
}

TEST_F(KetraList, SelectionIgnoresFiltersAndSwitchesTheDeleteControls)
{
    KetraListController &list =
        open({record(200, "GET", "/a", "h", 3), record(404, "POST", "/b", "h", 2), record(201, "POST", "/c", "h", 1)});
    // The spy counts recordsChanged across the filter change and the selection steps below.
    QSignalSpy changes(&list, &KetraListController::recordsChanged);
    list.setMethod(static_cast<int>(HttpMethod::get));
    EXPECT_EQ(list.selectAllState(), Qt::Unchecked);

    // A record built again with the same arguments gives the same time text, which is the key that
    // selectAnApi matches on.
    list.selectAnApi(record(200, "GET", "/a", "h", 3).requestTimeText());
    EXPECT_EQ(list.selectAllState(), Qt::PartiallyChecked);
    EXPECT_TRUE(list.anySelected());
    // The success model reports the selection through CheckedRole on row 0, the /a row under the
    // GET filter.
    EXPECT_TRUE(
        list.successRecords()->data(list.successRecords()->index(0), KetraRecordListModel::CheckedRole).toBool());

    // Mixed: a tap clears every selection.
    list.tapSelectAll();
    EXPECT_EQ(list.selectAllState(), Qt::Unchecked);
    EXPECT_FALSE(list.anySelected());
    // Empty: a tap selects all, those hidden by the filter too.
    list.tapSelectAll();
    EXPECT_EQ(list.selectAllState(), Qt::Checked);
    // records() is the full list, so the POST records hidden by the GET filter must be checked
    // too.
    for (const ApiResponse &r : list.records())
        EXPECT_TRUE(r.checked) << r.path.toStdString();
    list.tapSelectAll();
    EXPECT_EQ(list.selectAllState(), Qt::Unchecked);
    // The filter change, one selection and three taps are five calls; the spy expects at least one
    // signal for each.
    EXPECT_GE(changes.count(), 5);
    // Selection is never stored.
    for (const ApiResponse &r : runSync(services.inspector->getAllApiResponses()))
        EXPECT_FALSE(r.checked);
}

TEST_F(KetraList, DeletingTheSelectionTakesHiddenRecordsToo)
{
    // The sixth argument false turns off the delete confirmation (the last case of
    // TheConfirmationGuardsBothDeletions relies on the same call), so deleteSelection runs to
    // completion without a dialog.
    useSettings(Settings::defaultObject().copyWith({}, {}, {}, {}, {}, false));
    KetraListController &list =
        open({record(200, "GET", "/a", "h", 3), record(404, "POST", "/b", "h", 2), record(201, "POST", "/c", "h", 1)});
    list.setMethod(static_cast<int>(HttpMethod::get));
    // Selecting all while the GET filter hides the POST records, so the deletion must reach
    // records that are not shown.
    list.selectDeselectAll(true);
    runSync(list.deleteSelection());
    EXPECT_TRUE(list.records().empty());
    EXPECT_TRUE(storedTimes().isEmpty());
}

TEST_F(KetraList, EqualRequestTimesGoTogether)
{
    useSettings(Settings::defaultObject().copyWith({}, {}, {}, {}, {}, false));
    // Both twins take the same fourth and sixth arguments, so their time texts are equal; their
    // different statuses put one in each tab.
    KetraListController &list = open({record(200, "GET", "/twin1", "h", 3, 456),
                                      record(500, "GET", "/twin2", "h", 3, 456), record(200, "GET", "/other", "h", 1)});
    const QString twin = record(200, "GET", "/twin1", "h", 3, 456).requestTimeText();
    EXPECT_EQ(twin, QStringLiteral("2025-03-01 09:05:03.123456"));
    // Selecting by the shared text marks both records, which the count of 2 confirms.
    list.selectAnApi(twin);
    EXPECT_EQ(list.selectAllState(), Qt::PartiallyChecked);
    EXPECT_EQ(
        std::count_if(list.records().begin(), list.records().end(), [](const ApiResponse &r) { return r.checked; }), 2);
    // deleteOne with the shared text removes both twins, from the list and from the store alike.
    runSync(list.deleteOne(twin));
    EXPECT_EQ(paths(list.records()), (QStringList{"/other"}));
    EXPECT_EQ(storedTimes(), times(list.records()));
}

TEST_F(KetraList, TheConfirmationGuardsBothDeletions)
{
    // Default settings are left alone here, so the confirmation is on for both cases.
    KetraListController &list = open({record(200, "GET", "/a", "h", 3), record(404, "POST", "/b", "h", 2)});
    QSignalSpy asked(&list, &KetraListController::confirmationRequested);
    const QString a = record(200, "GET", "/a", "h", 3).requestTimeText();

    struct Case {
        const char *name;
        // start returns the deletion task without awaiting it; Pending keeps it alive while the
        // test answers the question.
        std::function<QCoro::Task<>()> start;
        const char *title;
        const char *message;
    };
    const Case cases[] = {
        {"one", [&] { return list.deleteOne(a); }, "Deletion of a Record",
         "Are you sure you want to delete the record permanently?"},
        {"selection",
         [&] {
             list.selectDeselectAll(true);
             return list.deleteSelection();
         },
         "Deletion of The Selected Records", "Are you sure you want to delete the selected records permanently?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        // confirmationRequested must be emitted while the task starts, before any waiting, because
        // the count is checked straight away.
        Pending<void> pending(c.start());
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked.at(0).at(0).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(asked.at(0).at(1).toString(), QString::fromUtf8(c.message));
        // Answering no lets the task finish, and neither the list nor the store may lose a record.
        list.answerConfirmation(false);
        waitFor(pending);
        EXPECT_EQ(list.records().size(), 2u);
        EXPECT_EQ(storedTimes().size(), 2);
    }

    // YES deletes.
    list.selectDeselectAll(false);
    Pending<void> pending(list.deleteOne(a));
    list.answerConfirmation(true);
    waitFor(pending);
    EXPECT_EQ(paths(list.records()), (QStringList{"/b"}));
    EXPECT_EQ(storedTimes(), times(list.records()));

    // Without the setting nothing is asked.
    useSettings(Settings::defaultObject().copyWith({}, {}, {}, {}, {}, false));
    asked.clear();
    runSync(list.deleteOne(record(404, "POST", "/b", "h", 2).requestTimeText()));
    EXPECT_EQ(asked.count(), 0);
    EXPECT_TRUE(list.records().empty());
}

TEST_F(KetraList, ClosingWhileAskingDeletesNothing)
{
    KetraListController &list = open({record(200, "GET", "/a", "h", 3)});
    // The deletion now waits on the confirmation; resetting the controller while it asks must end
    // the task and keep the stored record.
    Pending<void> pending(list.deleteOne(record(200, "GET", "/a", "h", 3).requestTimeText()));
    controller.reset();
    waitFor(pending);
    EXPECT_EQ(storedTimes().size(), 1);
}

TEST_F(KetraList, SettingsGiveTheStartFilterTheStatsAndTheThreshold)
{
    // This sets a threshold of 100, POST as the starting filter, and false for the last argument,
    // which the showStats check below reads as stats off.
    useSettings(Settings::defaultObject().copyWith(100, {}, HttpMethod::post, {}, {}, {}, {}, false));
    std::vector<ApiResponse> many;
    // Three records, only the first of them POST, so the starting filter leaves one success row.
    for (int i = 0; i < 3; ++i)
        many.push_back(record(200, i == 0 ? "POST" : "GET", "/p", "h", i));
    KetraListController &list = open(many);
    EXPECT_EQ(list.selectedMethod(), static_cast<int>(HttpMethod::post));
    EXPECT_EQ(list.successRecords()->count(), 1);
    EXPECT_FALSE(list.showStats());
    // The choice here is not stored.
    list.setMethod(static_cast<int>(HttpMethod::none));
    EXPECT_EQ(services.inspector->settings().httpMethod, HttpMethod::post);

    // A threshold lowered below the stored count: remaining goes negative.
    useSettings(services.inspector->settings().copyWith(1));
    EXPECT_EQ(list.remaining(), -2);
}

TEST_F(KetraList, AnUnreadableStoreLeavesTheScreenEmpty)
{
    // Writes malformed JSON straight under the records key, so the controller's read of the store
    // fails.
    ASSERT_TRUE(runSync(SPUtils::setString(QString::fromLatin1(ketra_owner::SharedPreferencesManager::kApiResponsesKey),
                                           QStringLiteral("[{\"broken\":"))));
    // open() is not used because it would store records over the broken value.
    controller =
        std::make_unique<KetraListController>(KetraListController::Parts::fromRegistry(DependencyRegistry::instance()));
    ASSERT_TRUE(waitUntil([&] { return controller->loaded(); }));
    EXPECT_TRUE(controller->records().empty());
    EXPECT_EQ(controller->successRecords()->count(), 0);
}

// The destructor resets the navigator so pages pushed in one test do not remain in the next.
class KetraListScreen : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    ~KetraListScreen() override { DependencyRegistry::instance().required<Navigator>().reset(); }

    // Null until the list route has created and registered its controller.
    KetraListController *screen() { return DependencyRegistry::instance().find<KetraListController>(); }
    void clickAt(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        // Clicks the item's centre in scene coordinates, then pumps so the click's effects are
        // applied before the caller checks.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        pump();
    }
    // The list pushed by its route and drawn with its records read; null
    // when it did not load.
    QQuickItem *openList()
    {
        // The first pump lets the push complete; the second, after loading, lets the rows draw.
        jump2Page(RouteNames::ketraList);
        pump();
        QQuickItem *page = showTop();
        if (!page || !waitUntil([&] { return screen() && screen()->loaded(); }))
            return nullptr;
        pump();
        return page;
    }

    InspectorServices services;
};

TEST_F(KetraListScreen, ShowsTheTabsCountersAndRows)
{
    // Only the 200 and 204 records belong on the success tab; the -1 record has an empty base URL.
    store({record(200, "GET", "/s/v1/user/info", "https://api.example.test", 5),
           record(404, "POST", "/s/v1/order/info", "https://api.example.test", 4),
           record(-1, "PUT", "/s/v1/upload", "", 3),
           record(204, "DELETE", "/s/v1/device", "https://api.example.test", 2)});
    // Opens through the helper used outside the tests, not through the navigator, and checks the
    // route it lands on.
    KetraUiHelper::showKetraScreen(services.inspector.get());
    pump();
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/KetraPage"));
    QQuickItem *page = showTop();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->loaded(); }));
    pump();
    saveShot(window, QStringLiteral("list-success.png"));

    const QStringList shown = shownTexts(page);
    // "2" is the success count and "96" is 100 - 4 remaining; the row time shows milliseconds
    // only, unlike requestTimeText.
    for (const char *text : {"Ketra", "2", "Success\nRequests", "Failed\nRequests", "96", "Remaining\nRequests",
                             "Http Method: ", "ALL", "Show Search", "Success Requests", "Failed Requests",
                             "/s/v1/user/info", "/s/v1/device", "2025-03-01 09:05:05.123", "DELETE"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(shown.contains(QStringLiteral("/s/v1/order/info")));

    // The failed tab: the empty base URL shows N/A.
    clickAt(part(page, QStringLiteral("tab1")));
    pump();
    saveShot(window, QStringLiteral("list-failed.png"));
    const QStringList failed = shownTexts(part(page, QStringLiteral("failedList")));
    EXPECT_TRUE(failed.contains(QStringLiteral("/s/v1/order/info")));
    EXPECT_TRUE(failed.contains(QStringLiteral("N/A")));
    // A status of -1 is shown as it is.
    EXPECT_TRUE(failed.contains(QStringLiteral("-1")));

    // A ticked row hides every row's DELETE and enables the menu's.
    clickAt(part(part(page, QStringLiteral("failedList")), QStringLiteral("rowCheck")));
    EXPECT_TRUE(screen()->anySelected());
    EXPECT_FALSE(page_views::shown(part(part(page, QStringLiteral("failedList")), QStringLiteral("rowDelete"))));
    EXPECT_EQ(part(page, QStringLiteral("selectAllBox"))->property("checkState").toInt(), Qt::PartiallyChecked);
    saveShot(window, QStringLiteral("list-selected.png"));

    // The search field swaps in for the method menu and keeps what was typed.
    clickAt(part(page, QStringLiteral("searchToggle")));
    // Waits for the field to finish fading in, or typed keys could reach a field still appearing.
    ASSERT_TRUE(waitUntil([&] { return part(page, QStringLiteral("searchField"))->opacity() == 1; }));
    QQuickItem *field = part(page, QStringLiteral("searchField"));
    field->forceActiveFocus();
    // The clock is installed only now, so the delay started by the typing runs on it.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    for (char key : std::string("order"))
        QTest::keyClick(&window, key);
    pump();
    EXPECT_EQ(screen()->searchFieldText(), QStringLiteral("order"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("order"));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("Hide Search")));
    // The field already holds "order", but the search is not applied until the delay passes.
    EXPECT_EQ(screen()->searchText(), QString());
    clock.advance(KetraListController::kSearchDelay);
    EXPECT_EQ(screen()->searchText(), QStringLiteral("order"));
    pump();
    saveShot(window, QStringLiteral("list-search.png"));
    // Of the two failed records, only "/s/v1/order/info" contains "order".
    EXPECT_EQ(screen()->failedRecords()->count(), 1);
}

TEST_F(KetraListScreen, AsksBeforeDeletingAndOpensTheDetailAndSettings)
{
    store({record(200, "GET", "/s/v1/user/info", "https://api.example.test", 5)});
    QQuickItem *page = openList();
    ASSERT_NE(page, nullptr);

    // The dialog is a popup of the page, not an item.
    QObject *confirmation = page->findChild<QObject *>(QStringLiteral("deleteConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    clickAt(part(part(page, QStringLiteral("successList")), QStringLiteral("rowDelete")));
    ASSERT_TRUE(waitUntil([&] { return confirmation->property("opened").toBool(); }));
    saveShot(window, QStringLiteral("list-confirm.png"));
    EXPECT_TRUE(shownTexts(window.contentItem())
                    .contains(QStringLiteral("Are you sure you want to delete the record permanently?")));
    // The No button is searched under the window's content item, where the opened popup shows.
    clickAt(part(window.contentItem(), QStringLiteral("confirmationNo")));
    ASSERT_TRUE(waitUntil([&] { return !confirmation->property("visible").toBool(); }));
    // settle lets the deletion task finish after the no answer before the records are counted.
    settle();
    EXPECT_EQ(screen()->records().size(), 1u);

    // Opens row 0 of the success model directly, without a click.
    screen()->openDetails(screen()->successRecords(), 0);
    pump();
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/ApiDetailsPage"));
    navBack();
    pump();
    screen()->openSettings();
    pump();
    EXPECT_EQ(Navigator::instance().currentRoute(), RouteNames::ketraSettings);
}

// Records of one request time (one microsecond, or the hour repeated at the
// end of daylight saving time, whose local text is the same): a tap opens the
// record of its own row.
TEST_F(KetraListScreen, ATappedRowOpensItsOwnRecord)
{
    // All three records share the fourth and sixth arguments, so their time texts are equal and a
    // tap must pick its record by row, not by time.
    store({record(200, "GET", "/s/v1/first", "https://api.example.test", 5, 7),
           record(200, "POST", "/s/v1/second", "https://api.example.test", 5, 7),
           record(200, "PUT", "/s/v1/third", "https://api.example.test", 5, 7)});
    QQuickItem *page = openList();
    ASSERT_NE(page, nullptr);

    // The model's own order, used to match each clicked row to its expected record.
    const std::vector<ApiResponse> &shown = screen()->successRecords()->records();
    ASSERT_EQ(shown.size(), 3u);
    for (int row = 0; row < 3; ++row) {
        std::vector<QQuickItem *> rows;
        // Collects visible recordRow items at any depth; rows that are not shown are skipped.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("recordRow") && page_views::shown(item))
                rows.push_back(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(part(page, QStringLiteral("successList")));
        ASSERT_EQ(rows.size(), 3u);
        // Sorting by scene y gives top-to-bottom order, matching the model's row order.
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        clickAt(rows[static_cast<size_t>(row)]);
        ASSERT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/ApiDetailsPage")) << row;
        const auto *details = DependencyRegistry::instance().find<KetraDetailsController>();
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->record().path, shown[static_cast<size_t>(row)].path) << row;
        // Returns to the list and lets it settle so the next pass finds its rows again.
        navBack();
        settle();
        ASSERT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/KetraPage"));
    }
    // A row that is gone opens nothing.
    screen()->openDetails(screen()->successRecords(), 3);
    screen()->openDetails(nullptr, 0);
    pump();
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/KetraPage"));
}

// The inspector is pushed with a 300 ms transition.
TEST_F(KetraListScreen, OpensWithATransitionOf300Milliseconds)
{
    // Records each navigation change; the last one is the push of the inspector.
    QSignalSpy changes(&Navigator::instance(), &Navigator::viewChange);
    KetraUiHelper::showKetraScreen(services.inspector.get());
    pump();
    ASSERT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/KetraPage"));
    ASSERT_FALSE(changes.isEmpty());
    const QList<QVariant> push = changes.last();
    // The push's third argument is true and its fourth is 300, taken as the transition and its
    // length in ms.
    EXPECT_TRUE(push.at(2).toBool());
    EXPECT_EQ(push.at(3).toInt(), 300);
}

} // namespace
