// The request inspector's detail screen: the overview table, the request
// and response tabs' JSON text and modes, copy and share of the record, and
// the page drawn offscreen in English and in Urdu.

#include "common/share/share_service.h"
#include "ketra_support.h"
#include "page_views.h"
#include "pages/ketra/ketra_details_controller.h"
#include "pages/ketra/ketra_screens_route.h"
#include "routes/navigator.h"
#include "routes/route_names.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using namespace ketra_support;
using page_views::part;
using page_views::shownTexts;

// Records every shared text with its subject and every shared file list, and always reports
// success.
class RecordingShare final : public ShareService {
public:
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        texts.append(text);
        subjects.append(subject);
        co_return true;
    }
    QCoro::Task<bool> shareFiles(QStringList paths, QString) override
    {
        files.append(paths);
        co_return true;
    }

    QStringList texts;
    QStringList subjects;
    QStringList files;
};

// Finds a row by label. An absent label yields "<missing>", so a lookup of a wrong label fails the
// comparison visibly instead of matching an empty value.
QString valueOf(const std::vector<KetraDetailsController::OverviewRow> &rows, const char *label)
{
    for (const auto &row : rows) {
        if (row.label == QLatin1String(label))
            return row.value;
    }
    return QStringLiteral("<missing>");
}

// An absent label yields a default, invalid QColor, which no expected colour equals.
QColor colorOf(const std::vector<KetraDetailsController::OverviewRow> &rows, const char *label)
{
    for (const auto &row : rows) {
        if (row.label == QLatin1String(label))
            return row.color;
    }
    return {};
}

TEST(KetraDetails, OverviewRowsInOrder)
{
    // The timeouts show the formatting rule: a positive value gets " ms", zero shows "N/A", and 1
    // still shows "1 ms".
    ApiResponse r = record(200, "POST", "/s/v1/user/info", "https://api.example.test", 7, 456);
    r.connectionTimeout = 15000;
    r.receiveTimeout = 0;
    r.sendTimeout = 1;
    const auto rows = KetraDetailsController::overviewRows(r);
    QStringList labels;
    for (const auto &row : rows)
        labels.append(row.label);
    // The overview always lists these fourteen labels in this fixed order; the screen test below
    // relies on that order to pick the status row by position.
    EXPECT_EQ(labels, (QStringList{"Base URL", "Path", "Method", "Status Code", "Request Time", "Response Time",
                                   "Headers", "Query Parameters", "Content Type", "Response Type", "Client Library",
                                   "Connection Timeout", "Receive Timeout", "Send Timeout"}));
    EXPECT_EQ(valueOf(rows, "Base URL"), QStringLiteral("https://api.example.test"));
    EXPECT_EQ(valueOf(rows, "Method"), QStringLiteral("POST"));
    EXPECT_EQ(colorOf(rows, "Method"), QColor(0xFF00796Bu));
    EXPECT_EQ(valueOf(rows, "Status Code"), QStringLiteral("200 (OK)"));
    // The request and response times differ by 250 ms and are printed to the microsecond.
    EXPECT_EQ(valueOf(rows, "Request Time"), QStringLiteral("2025-03-01 09:05:07.123456"));
    EXPECT_EQ(valueOf(rows, "Response Time"), QStringLiteral("2025-03-01 09:05:07.373456"));
    EXPECT_EQ(valueOf(rows, "Headers"), r.headers);
    EXPECT_EQ(valueOf(rows, "Query Parameters"), QStringLiteral("{}"));
    EXPECT_EQ(valueOf(rows, "Content Type"), QStringLiteral("application/json"));
    EXPECT_EQ(valueOf(rows, "Response Type"), QStringLiteral("json"));
    EXPECT_EQ(valueOf(rows, "Client Library"), QStringLiteral("QNetworkAccessManager"));
    EXPECT_EQ(valueOf(rows, "Connection Timeout"), QStringLiteral("15000 ms"));
    EXPECT_EQ(valueOf(rows, "Receive Timeout"), QStringLiteral("N/A"));
    EXPECT_EQ(valueOf(rows, "Send Timeout"), QStringLiteral("1 ms"));

    // contentType is optional, and once it is reset the row falls back to "N/A".
    r.contentType.reset();
    EXPECT_EQ(valueOf(KetraDetailsController::overviewRows(r), "Content Type"), QStringLiteral("N/A"));
}

// The status text is the code with its reason phrase in parentheses, or "(null)" where there is
// none, as for -1, 429 and 308. The colour goes by range: -1, 1xx and 3xx share one colour, and
// 2xx, 4xx and 5xx each have their own.
TEST(KetraDetails, StatusCodesWithPhraseAndColour)
{
    struct Case {
        qint64 code;
        const char *text;
        QRgb color;
    };
    const Case cases[] = {
        {-1, "-1 (null)", 0xFFFF9800},
        {100, "100 (Continue)", 0xFFFF9800},
        {204, "204 (No Content)", 0xFF4CAF50},
        {302, "302 (Found)", 0xFFFF9800},
        {404, "404 (Not Found)", 0xFFF44336},
        {429, "429 (null)", 0xFFF44336},
        {504, "504 (Gateway Time-out)", 0xFF9C27B0},
        {308, "308 (null)", 0xFFFF9800},
    };
    for (const Case &c : cases) {
        const auto rows = KetraDetailsController::overviewRows(record(c.code));
        EXPECT_EQ(valueOf(rows, "Status Code"), QString::fromLatin1(c.text)) << c.code;
        EXPECT_EQ(colorOf(rows, "Status Code"), QColor(c.color)) << c.code;
    }
}

TEST(KetraDetails, JsonTextAndTreesOfBothTabs)
{
    // The controllers below are built from the dependency registry while this object is in scope.
    InspectorServices services;
    struct Case {
        const char *name;
        Json data;
        const char *text;
        int treeRows;
    };
    // The text view indents five spaces per level and keeps 2.0 as written. A plain string prints
    // as a JSON string literal with its newline escaped, a default value prints "null", and only
    // maps and lists give tree rows: one for the one-key map, three for the list.
    const Case cases[] = {
        {"a map", Json::parse(R"({"a":{"b":1,"c":[2.0]}})"),
         "{\n     \"a\": {\n          \"b\": 1,\n          \"c\": [\n               2.0\n          ]\n     }\n}", 1},
        {"a plain text", Json("line one\nline two"), "\"line one\\nline two\"", 0},
        {"nothing", Json(), "null", 0},
        {"a list", Json::parse("[1,2,3]"), "[\n     1,\n     2,\n     3\n]", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApiResponse r = record(200);
        // Request and body get the same data, so both tabs are checked against one expected text.
        r.request = c.data;
        r.body = c.data;
        KetraDetailsController details(KetraDetailsController::Parts::fromRegistry(DependencyRegistry::instance()),
                                       QVariant::fromValue(r));
        EXPECT_EQ(details.requestJsonText(), QString::fromUtf8(c.text));
        EXPECT_EQ(details.responseJsonText(), QString::fromUtf8(c.text));
        EXPECT_EQ(details.requestTree()->rowCount(), c.treeRows);
        EXPECT_EQ(details.responseTree()->rowCount(), c.treeRows);
    }
}

// Tab 1 holds the request and tab 2 the response. Each tab keeps its own mode across tab switches,
// but the mode belongs to the controller: a new one starts both tabs as trees.
TEST(KetraDetails, EachTabKeepsItsModeWhileOpen)
{
    InspectorServices services;
    const ApiResponse r = record(200);
    {
        KetraDetailsController details(KetraDetailsController::Parts::fromRegistry(DependencyRegistry::instance()),
                                       QVariant::fromValue(r));
        EXPECT_FALSE(details.requestAsText());
        EXPECT_FALSE(details.responseAsText());
        details.showTab(1);
        details.shuffleRequestPreviewType();
        details.showTab(2);
        EXPECT_TRUE(details.requestAsText());
        EXPECT_FALSE(details.responseAsText());
        details.showTab(1);
        EXPECT_TRUE(details.requestAsText());

        // A tree shown anew starts closed: back from text, or its tab again.
        details.shuffleRequestPreviewType();
        EXPECT_FALSE(details.requestAsText());
        // Opening the response's row 1 grows the tree from 2 rows to 5. Leaving the tab and coming
        // back brings it back to 2, and so does going to text and back to tree.
        details.responseTree()->toggle(1); // data
        EXPECT_EQ(details.responseTree()->rowCount(), 5);
        details.showTab(0);
        details.showTab(2);
        EXPECT_EQ(details.responseTree()->rowCount(), 2);
        details.responseTree()->toggle(1);
        details.shuffleResponsePreviewType();
        details.shuffleResponsePreviewType();
        EXPECT_EQ(details.responseTree()->rowCount(), 2);
    }
    KetraDetailsController again(KetraDetailsController::Parts::fromRegistry(DependencyRegistry::instance()),
                                 QVariant::fromValue(r));
    EXPECT_FALSE(again.requestAsText());
    EXPECT_FALSE(again.responseAsText());
}

TEST(KetraDetails, CopyAndShare)
{
    InspectorServices services;
    const ApiResponse r = record(500, "GET", "/s/v1/x");
    KetraDetailsController details(KetraDetailsController::Parts::fromRegistry(DependencyRegistry::instance()),
                                   QVariant::fromValue(r));

    // The whole record on the clipboard is r.toString(), which opens with the Overview banner.
    // Copying the response's JSON text puts prettyJson() there instead, which differs from the
    // whole record.
    details.copyRecord();
    const QString whole = QGuiApplication::clipboard()->text();
    EXPECT_EQ(whole, r.toString());
    EXPECT_TRUE(whole.startsWith(QStringLiteral("***************** Overview *****************")));
    details.copyText(details.responseJsonText());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), r.prettyJson());
    EXPECT_NE(QGuiApplication::clipboard()->text(), whole);

    // This second controller is given the recording fake as its share part, so share() sends the
    // whole record exactly once, with the subject "Ketra".
    RecordingShare share;
    KetraDetailsController::Parts sharing = KetraDetailsController::Parts::fromRegistry(DependencyRegistry::instance());
    sharing.share = &share;
    KetraDetailsController shared(sharing, QVariant::fromValue(r));
    runSync(shared.share());
    EXPECT_EQ(share.texts, QStringList{whole});
    EXPECT_EQ(share.subjects, QStringList{QStringLiteral("Ketra")});

    // Without a share service the text goes to the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    runSync(details.share());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

class KetraDetailsScreen : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    // Resets the registry's navigator after every test of the screen.
    ~KetraDetailsScreen() override { DependencyRegistry::instance().required<Navigator>().reset(); }

    // Clicks the centre of the item, mapped to scene coordinates, and then pumps events so the
    // click has taken effect before the next check. A null item fails the assertion, which returns
    // only from this helper.
    void clickAt(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        pump();
    }

    InspectorServices services;
};

TEST_F(KetraDetailsScreen, ShowsTheOverviewAndTheTabs)
{
    ApiResponse r = record(-1, "POST", "/s/v1/user/info");
    r.connectionTimeout = 15000;
    // The record is the route's argument; the page is drawn offscreen, and saveShot keeps the
    // picture.
    QQuickItem *page = open(RouteNames::apiDetails, QVariant::fromValue(r));
    ASSERT_NE(page, nullptr);
    saveShot(window, QStringLiteral("detail-overview.png"));
    QStringList shown = shownTexts(page);
    for (const char *text : {"Ketra", "OVERVIEW", "REQUEST", "RESPONSE", "Attribute", "Value", "Base URL",
                             "Status Code", "-1 (null)", "15000 ms", "N/A", "Copy"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;

    // A value's Copy puts exactly the shown text on the clipboard.
    QQuickItem *statusRow = part(page, QStringLiteral("overviewRow3"));
    clickAt(part(statusRow, QStringLiteral("overviewCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-1 (null)"));

    clickAt(part(page, QStringLiteral("detailTab2")));
    pump();
    QQuickItem *response = part(page, QStringLiteral("responseTab"));
    // The tree's rows are laid out as the list view builds them.
    EXPECT_TRUE(waitUntil([&] { return shownTexts(response).contains(QStringLiteral("Object")); }, 2000));
    shown = shownTexts(response);
    EXPECT_TRUE(shown.contains(QStringLiteral("Json Preview Mode: ")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Tree")));
    EXPECT_TRUE(shown.contains(QStringLiteral("code:")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Object")));
    // Open "data": the tree shows its values with their copy controls.
    clickAt(part(part(response, QStringLiteral("jsonRow1")), QStringLiteral("keyButton")));
    pump();
    EXPECT_TRUE(waitUntil([&] { return shownTexts(response).contains(QStringLiteral("2.0")); }, 2000));
    shown = shownTexts(response);
    EXPECT_TRUE(shown.contains(QStringLiteral("\"x\"")));
    EXPECT_TRUE(shown.contains(QStringLiteral("2.0")));
    EXPECT_TRUE(page_views::shown(part(part(response, QStringLiteral("jsonRow4")), QStringLiteral("previewButton"))));
    saveShot(window, QStringLiteral("detail-response-tree.png"));

    // The mode button switches the response tab to text, which shows the record's pretty JSON as
    // one text.
    clickAt(part(response, QStringLiteral("modeButton")));
    pump();
    EXPECT_TRUE(shownTexts(response).contains(r.prettyJson()));
    saveShot(window, QStringLiteral("detail-response-text.png"));

    // The picture preview with an address that cannot load.
    clickAt(part(page, QStringLiteral("detailTab1")));
    clickAt(part(page, QStringLiteral("detailTab2")));
    // Going to the request tab and back leaves the page in English, laid out left to right.
    EXPECT_FALSE(services.texts->rightToLeft());
}

TEST_F(KetraDetailsScreen, APictureThatCannotLoadShowsTheError)
{
    ApiResponse r = record(200);
    r.body = Json::parse(R"(["http://127.0.0.1:1/none.png", "https://127.0.0.1/none.png"])");
    // Neither address serves a picture, so the preview can only end in its error state.
    QQuickItem *page = open(RouteNames::apiDetails, QVariant::fromValue(r));
    ASSERT_NE(page, nullptr);
    clickAt(part(page, QStringLiteral("detailTab2")));
    QQuickItem *response = part(page, QStringLiteral("responseTab"));
    // The address with a port is no picture address; the other one is.
    EXPECT_FALSE(page_views::shown(part(part(response, QStringLiteral("jsonRow0")), QStringLiteral("previewButton"))));
    QQuickItem *preview = part(part(response, QStringLiteral("jsonRow1")), QStringLiteral("previewButton"));
    ASSERT_TRUE(page_views::shown(preview));
    clickAt(preview);
    // The error shows once the load fails, so the wait polls for the visible error item instead of
    // checking right away.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *error = part(window.contentItem(), QStringLiteral("previewError"));
        return error != nullptr && error->isVisible();
    }));
    pump();
    saveShot(window, QStringLiteral("detail-image-error.png"));
    EXPECT_TRUE(shownTexts(window.contentItem()).contains(QStringLiteral("Image could not be loaded")));
    // A tap outside does not close it; its close button does.
    clickAt(part(window.contentItem(), QStringLiteral("previewClose")));
    ASSERT_TRUE(
        waitUntil([&] { return !page_views::shown(part(window.contentItem(), QStringLiteral("previewError"))); }));
}

TEST_F(KetraDetailsScreen, UrduRunsRightToLeftButTheLabelsStayEnglish)
{
    // Setting Urdu and then reading the settings back is what turns the texts right to left, as
    // the assertion after it confirms.
    runSync(services.inspector->setSettings(
        ketra_owner::Settings::defaultObject().copyWith({}, {}, {}, ketra_owner::Language::urdu)));
    runSync(services.inspector->getSettings());
    ASSERT_TRUE(services.texts->rightToLeft());
    QQuickItem *page = open(RouteNames::apiDetails, QVariant::fromValue(record(200)));
    ASSERT_NE(page, nullptr);
    saveShot(window, QStringLiteral("detail-urdu.png"));
    const QStringList shown = shownTexts(page);
    // Attribute labels such as "Base URL" stay in English, while the uppercase "OVERVIEW" tab
    // title is no longer shown in English.
    EXPECT_TRUE(shown.contains(QStringLiteral("Base URL")));
    EXPECT_FALSE(shown.contains(QStringLiteral("OVERVIEW")));
    // The first tab stands at the right end.
    QQuickItem *first = part(page, QStringLiteral("detailTab0"));
    // The first tab's left edge lies past the middle of the page, so the tab row is mirrored.
    EXPECT_GT(first->mapToScene(QPointF(0, 0)).x(), page->width() / 2);
    // The JSON text runs left to right.
    clickAt(part(page, QStringLiteral("detailTab1")));
    QQuickItem *request = part(page, QStringLiteral("requestTab"));
    clickAt(part(request, QStringLiteral("modeButton")));
    QQuickItem *text = part(request, QStringLiteral("jsonText"));
    ASSERT_NE(text, nullptr);
    // The JSON text starts within the left quarter of the page, so it is not mirrored with the
    // rest.
    EXPECT_LT(text->mapToScene(QPointF(0, 0)).x(), page->width() / 4);
    saveShot(window, QStringLiteral("detail-urdu-text.png"));
}

} // namespace
