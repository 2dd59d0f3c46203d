// The request inspector's records, settings, texts, storage and display rules.

#include "my_http_client/ketra_owner/api_response.h"
#include "my_http_client/ketra_owner/settings.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/ketra_owner/app_inspector.h"
#include "network/ketra_owner/ketra_display.h"
#include "network/ketra_owner/localization.h"
#include "support/async_support.h"
#include "support/scoped_service.h"
#include "support/scoped_time_zone.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <limits>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;
using namespace ketra_owner;

// Parses a local ISO time. On failure it records a test failure and returns the default time
// point, so the test goes on instead of throwing.
KetraTimePoint at(const char *localIso)
{
    auto parsed = KetraTime::parseIso(QString::fromLatin1(localIso));
    EXPECT_TRUE(parsed.has_value()) << localIso;
    return parsed.value_or(KetraTimePoint{});
}

ApiResponse sampleRecord()
{
    ApiResponse record;
    // Microsecond precision here, but only milliseconds in the response time below. Both forms are
    // written back as given.
    record.requestTime = at("2024-05-01T13:04:07.123456");
    record.responseTime = at("2024-05-01T13:04:08.250");
    record.baseUrl = QStringLiteral("https://api.example");
    record.path = QStringLiteral("/s/v1/x");
    record.method = QStringLiteral("POST");
    record.statusCode = 200;
    record.request = Json::parse(R"({"a":1})");
    record.body = Json::parse(R"({"code":0,"data":{"id":7,"rate":0.5}})");
    record.contentType = QStringLiteral("application/json");
    record.headers = QStringLiteral("{content-type: application/json, Authorization: ***}");
    record.sendTimeout = 10000;
    record.responseType = QStringLiteral("json");
    record.receiveTimeout = 10000;
    record.queryParameters = QStringLiteral("{}");
    record.connectionTimeout = 10000;
    record.clientLibrary = QStringLiteral("QtNetwork");
    return record;
}

// The exact text `toJson` must produce for `sampleRecord()`. The order of keys is fixed:
// `baseUrl`, `path`, `checked` and `clientLibrary` follow `statusCode`. The sizes appear as 2.0,
// with a fraction.
constexpr const char *kSampleJson =
    R"({"body":{"code":0,"data":{"id":7,"rate":0.5}},"connectionTimeout":10000,"contentType":"application/json",)"
    R"("headers":"{content-type: application/json, Authorization: ***}","method":"POST","queryParameters":"{}",)"
    R"("receiveTimeout":10000,"request":{"a":1},"requestSize":2.0,"requestTime":"2024-05-01T13:04:07.123456",)"
    R"("responseSize":2.0,"responseTime":"2024-05-01T13:04:08.250","responseType":"json","sendTimeout":10000,)"
    R"("statusCode":200,"baseUrl":"https://api.example","path":"/s/v1/x","checked":false,"clientLibrary":"QtNetwork"})";

TEST(KetraRecord, JsonIsWrittenInItsKeyOrderWithFractionsAndReadBack)
{
    const ApiResponse record = sampleRecord();
    EXPECT_EQ(record.toJson().dump(), kSampleJson);

    const ApiResponse read = ApiResponse::fromJson(Json::parse(kSampleJson));
    EXPECT_EQ(read.toJson().dump(), kSampleJson);
    EXPECT_EQ(read.requestTime, record.requestTime);
    EXPECT_EQ(read.responseTime, record.responseTime);
    // The text form swaps the ISO "T" for a space and keeps all six digits.
    EXPECT_EQ(read.requestTimeText(), QStringLiteral("2024-05-01 13:04:07.123456"));

    // Keys in another order read the same.
    Json shuffled = Json::object();
    const Json original = Json::parse(kSampleJson);
    for (auto it = original.rbegin(); it != original.rend(); ++it)
        shuffled[it.key()] = it.value();
    EXPECT_EQ(ApiResponse::fromJson(shuffled).toJson().dump(), kSampleJson);
}

// `fromJson` checks each key's presence and type. Sizes must be fractional numbers, the status an
// integer, times ISO strings, and time-outs numbers. `contentType` may be null but not absent.
// `body`, `request`, `checked` and `clientLibrary` may be left out.
TEST(KetraRecord, ReadingNeedsEachKeyWithItsType)
{
    struct Case {
        const char *name;
        const char *key;
        Json value; // null with `remove` set: the key is removed
        bool remove;
        bool accepted;
    };
    const Case cases[] = {
        {"size without a fraction", "requestSize", Json(2), false, false},
        {"response size as text", "responseSize", Json("2.0"), false, false},
        {"status as a fraction", "statusCode", Json(200.0), false, false},
        {"status missing", "statusCode", Json(), true, false},
        {"base URL missing", "baseUrl", Json(), true, false},
        {"path as a number", "path", Json(1), false, false},
        {"time that is no date", "requestTime", Json("yesterday"), false, false},
        {"time as a number", "responseTime", Json(1714568647), false, false},
        {"content type missing", "contentType", Json(), true, false},
        {"content type null", "contentType", Json(), false, true},
        {"content type a number", "contentType", Json(3), false, false},
        {"time-out as text", "sendTimeout", Json("10"), false, false},
        {"body missing", "body", Json(), true, true},
        {"request missing", "request", Json(), true, true},
        {"checked missing", "checked", Json(), true, true},
        {"checked null", "checked", Json(), false, true},
        {"checked as text", "checked", Json("yes"), false, false},
        {"library missing", "clientLibrary", Json(), true, true},
        {"library null", "clientLibrary", Json(), false, true},
    };
    for (const Case &c : cases) {
        Json json = Json::parse(kSampleJson);
        // Assigning a default Json writes an explicit null, which differs from erasing the key.
        if (c.remove)
            json.erase(c.key);
        else
            json[c.key] = c.value;
        if (!c.accepted) {
            EXPECT_THROW(ApiResponse::fromJson(json), std::invalid_argument) << c.name;
            continue;
        }
        EXPECT_NO_THROW(ApiResponse::fromJson(json)) << c.name;
    }
    // When the optional keys are absent, `checked` defaults to false and the library text to
    // "N/A".
    Json bare = Json::parse(kSampleJson);
    bare.erase("checked");
    bare.erase("clientLibrary");
    const ApiResponse read = ApiResponse::fromJson(bare);
    EXPECT_FALSE(read.checked);
    EXPECT_EQ(read.clientLibrary, QStringLiteral("N/A"));
    // Anything but an object is refused with the same exception.
    EXPECT_THROW(ApiResponse::fromJson(Json::array()), std::invalid_argument);
}

// Writing keeps three fraction digits, or six when a sub-millisecond part exists. "07" becomes
// "07.000" and "07.5" becomes "07.500". Seven digits are cut to six: ".9999999" gives ".999999",
// and is not rounded into the next year.
TEST(KetraRecord, TimesKeepMicrosecondsOnlyWhenThereAreAny)
{
    struct Case {
        const char *input;
        const char *iso;
        const char *requestTimeText;
    };
    const Case cases[] = {
        {"2024-05-01T13:04:07.123", "2024-05-01T13:04:07.123", "2024-05-01 13:04:07.123"},
        {"2024-05-01T13:04:07.123456", "2024-05-01T13:04:07.123456", "2024-05-01 13:04:07.123456"},
        {"2024-05-01T13:04:07.000001", "2024-05-01T13:04:07.000001", "2024-05-01 13:04:07.000001"},
        {"2024-05-01T13:04:07", "2024-05-01T13:04:07.000", "2024-05-01 13:04:07.000"},
        {"2024-05-01 13:04:07.5", "2024-05-01T13:04:07.500", "2024-05-01 13:04:07.500"},
        {"2024-12-31T23:59:59.9999999", "2024-12-31T23:59:59.999999", "2024-12-31 23:59:59.999999"},
    };
    for (const Case &c : cases) {
        const KetraTimePoint time = at(c.input);
        EXPECT_EQ(KetraTime::toIso(time), QString::fromLatin1(c.iso)) << c.input;
        EXPECT_EQ(KetraTime::toRequestTimeText(time), QString::fromLatin1(c.requestTimeText)) << c.input;
    }
    // A zone: the same instant, written in local time.
    EXPECT_EQ(KetraTime::parseIso(QStringLiteral("2024-05-01T10:00:00.000Z")),
              KetraTime::parseIso(QStringLiteral("2024-05-01T12:00:00+02:00")));
    // Refused: empty text, a date without time, month 13, hour 25, and a day-first layout.
    for (const char *bad : {"", "2024-05-01", "2024-13-01T00:00:00", "2024-05-01T25:00:00", "01/05/2024 10:00"})
        EXPECT_FALSE(KetraTime::parseIso(QString::fromLatin1(bad)).has_value()) << bad;
}

// What is written reads back: a time of another year than 1 to 9999 has no
// four-digit year and a size that is not finite no JSON number, so neither
// is written at all.
TEST(KetraRecord, OnlyWhatReadsBackIsWritten)
{
    using namespace std::chrono;
    // Noon on the given day at microsecond precision.
    const auto noon = [](int y, unsigned m, unsigned d) {
        return time_point_cast<microseconds>(sys_days{year{y} / month{m} / day{d}} + hours(12));
    };
    struct Case {
        const char *name;
        KetraTimePoint time;
        bool written;
    };
    // Years 1 and 9999 are written and read back; 0, -1 and 10000 are refused. Noon a day away
    // from each year's edge keeps any zone's local time in the same year.
    const Case cases[] = {
        {"year 1", noon(1, 1, 2), true},          {"year 9999", noon(9999, 12, 30), true},
        {"year 10000", noon(10000, 1, 2), false}, {"year 0", noon(0, 6, 1), false},
        {"year -1", noon(-1, 6, 1), false},
    };
    for (const Case &c : cases) {
        for (const bool request : {true, false}) {
            ApiResponse record = sampleRecord();
            (request ? record.requestTime : record.responseTime) = c.time;
            EXPECT_EQ(KetraTime::isWritable(c.time), c.written) << c.name;
            if (!c.written) {
                EXPECT_THROW(record.toJson(), std::invalid_argument) << c.name;
                continue;
            }
            // A round trip through text: what was written parses back to equal times.
            const ApiResponse read = ApiResponse::fromJson(Json::parse(record.toJson().dump()));
            EXPECT_EQ(read.requestTime, record.requestTime) << c.name;
            EXPECT_EQ(read.responseTime, record.responseTime) << c.name;
        }
    }
    ApiResponse sized = sampleRecord();
    // An infinite size has no JSON form, so writing throws instead of emitting null.
    sized.responseSize = std::numeric_limits<double>::infinity();
    EXPECT_THROW(sized.toJson(), std::invalid_argument);
    Json infinite = Json::parse(kSampleJson);
    // The Json value holds a real NaN here, so `fromJson` itself must refuse values that are not
    // finite.
    infinite["requestSize"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ApiResponse::fromJson(infinite), std::invalid_argument);
}

TEST(KetraRecord, IdentityIsTheRequestTime)
{
    ApiResponse a = sampleRecord();
    ApiResponse b = sampleRecord();
    b.path = QStringLiteral("/other");
    // Records with different paths still compare equal, because equality looks only at
    // `requestTime`.
    EXPECT_TRUE(a == b);
    b.requestTime += std::chrono::microseconds(1);
    EXPECT_FALSE(a == b);
    // The hash is the request time in epoch milliseconds. For 07.123456 that ends in 123, and the
    // microseconds are dropped.
    EXPECT_EQ(a.hash(), KetraTime::toEpochMilliseconds(a.requestTime));
    EXPECT_EQ(a.hash() % 1000, 123);

    // `copyWith(true)` returns a selected copy and leaves the source unselected.
    const ApiResponse selected = a.copyWith(true);
    EXPECT_TRUE(selected.checked);
    EXPECT_FALSE(a.checked);
    Json expected = Json::parse(kSampleJson);
    expected["checked"] = true;
    EXPECT_EQ(selected.toJson().dump(), expected.dump());
}

TEST(KetraRecord, TextReportAndPrettyJson)
{
    ApiResponse record = sampleRecord();
    record.body = Json::parse(R"({"a":[1,2.5]})");
    record.request = Json();
    record.contentType.reset();
    // Pretty JSON indents five spaces per level.
    EXPECT_EQ(record.prettyJson(), QStringLiteral("{\n     \"a\": [\n          1,\n          2.5\n     ]\n}"));
    EXPECT_EQ(record.prettyJsonRequest(), QStringLiteral("null"));
    // The report prints a reset content type and a null request both as "null". Time-outs get an "
    // ms" suffix, and the response section holds the pretty body.
    const QString expected = QStringLiteral("***************** Overview *****************\n"
                                            "Base URL: https://api.example\n"
                                            "Path: /s/v1/x\n"
                                            "Method: POST\n"
                                            "Status Code: 200\n"
                                            "Request Time: 2024-05-01 13:04:07.123456\n"
                                            "Response Time: 2024-05-01 13:04:08.250\n"
                                            "Headers: {content-type: application/json, Authorization: ***}\n"
                                            "Query Params: {}\n"
                                            "Content Type: null\n"
                                            "Response Type: json\n"
                                            "Connection Timeout: 10000 ms\n"
                                            "Receive Timeout: 10000 ms\n"
                                            "Send Timeout: 10000 ms\n"
                                            "Client Library: QtNetwork\n"
                                            "\n"
                                            "***************** Request *****************\n"
                                            "\n"
                                            "null\n"
                                            "\n"
                                            "***************** Response *****************\n"
                                            "\n"
                                            "{\n     \"a\": [\n          1,\n          2.5\n     ]\n}");
    EXPECT_EQ(record.toString(), expected);
}

// `httpMethod` and `language` are stored as indexes, and the alignment as two fractional numbers.
constexpr const char *kDefaultSettingsJson =
    R"({"apiThresholds":100,"duration":2,"httpMethod":5,"language":0,"notificationAlignment":[0.0,1.0],)"
    R"("positionBottom":0.0,"positionLeft":0.0,"positionRight":0.0,"positionTop":0.0,)"
    R"("showDeleteConfirmDialog":true,"showNotification":true,"showRequestsStats":true})";

TEST(KetraSettings, DefaultsAndTheirJson)
{
    EXPECT_EQ(Settings::defaultObject().toJson().dump(), kDefaultSettingsJson);
    EXPECT_TRUE(Settings::fromJson(Json::parse(kDefaultSettingsJson)) == Settings::defaultObject());
    // Arguments in order: threshold, duration, method, language, alignment, then the three
    // switches. The JSON shows put as 2, urdu as 1 and 7 seconds as 7.
    const Settings changed = Settings::defaultObject().copyWith(990, std::chrono::seconds(7), HttpMethod::put,
                                                                Language::urdu, Alignment{-1, -1}, false, false, false);
    EXPECT_EQ(changed.toJson().dump(),
              R"({"apiThresholds":990,"duration":7,"httpMethod":2,"language":1,"notificationAlignment":[-1.0,-1.0],)"
              R"("positionBottom":0.0,"positionLeft":0.0,"positionRight":0.0,"positionTop":0.0,)"
              R"("showDeleteConfirmDialog":false,"showNotification":false,"showRequestsStats":false})");
    EXPECT_TRUE(Settings::fromJson(changed.toJson()) == changed);
    // The text form of `delete_` drops the trailing underscore.
    EXPECT_EQ(httpMethodText(HttpMethod::delete_), QStringLiteral("HttpMethod.delete"));
    EXPECT_EQ(languageText(Language::urdu), QStringLiteral("Language.urdu"));
}

TEST(KetraSettings, ReadingIsStrictExceptForTheAlignment)
{
    struct Case {
        const char *name;
        const char *key;
        Json value;
        bool remove;
        bool accepted;
    };
    // Alignment alone is lenient: numeric strings and integers are accepted, while non-numeric
    // text and a single value are not. Method indexes run 0 to 5 and language 0 to 1. Every other
    // key is strict about both presence and type.
    const Case cases[] = {
        {"alignment as texts", "notificationAlignment", Json::parse(R"(["-1","1"])"), false, true},
        {"alignment as integers", "notificationAlignment", Json::parse("[1,0]"), false, true},
        {"alignment not numeric", "notificationAlignment", Json::parse(R"(["left","1"])"), false, false},
        {"alignment of one", "notificationAlignment", Json::parse("[1]"), false, false},
        {"method out of range", "httpMethod", Json(6), false, false},
        {"method negative", "httpMethod", Json(-1), false, false},
        {"language out of range", "language", Json(2), false, false},
        {"language last", "language", Json(1), false, true},
        {"threshold missing", "apiThresholds", Json(), true, false},
        {"duration as text", "duration", Json("2"), false, false},
        {"position without a fraction", "positionTop", Json(0), false, false},
        {"switch as number", "showNotification", Json(1), false, false},
        {"switch missing", "showRequestsStats", Json(), true, false},
    };
    for (const Case &c : cases) {
        Json json = Json::parse(kDefaultSettingsJson);
        if (c.remove)
            json.erase(c.key);
        else
            json[c.key] = c.value;
        if (!c.accepted) {
            EXPECT_THROW(Settings::fromJson(json), std::invalid_argument) << c.name;
            continue;
        }
        EXPECT_NO_THROW(Settings::fromJson(json)) << c.name;
    }
    Json texts = Json::parse(kDefaultSettingsJson);
    texts["notificationAlignment"] = Json::parse(R"(["-1","1"])");
    // The strings "-1" and "1" are read as the numbers -1 and 1.
    EXPECT_TRUE(Settings::fromJson(texts).notificationAlignment == (Alignment{-1, 1}));
}

// JSON has no number that is not finite: such a value would be written as
// null, after which the stored settings never read again.
TEST(KetraSettings, NumbersThatAreNotFiniteAreNeitherReadNorWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        const char *key;
        Json value;
    };
    // The text forms "nan", "inf" and "-inf" are refused even though a text-to-number read could
    // take them.
    const Case cases[] = {
        {"alignment \"nan\"", "notificationAlignment", Json::parse(R"(["nan","1"])")},
        {"alignment \"inf\"", "notificationAlignment", Json::parse(R"(["0","inf"])")},
        {"alignment \"-inf\"", "notificationAlignment", Json::parse(R"(["-inf","0"])")},
        {"alignment a NaN number", "notificationAlignment", Json::array({nan, 1.0})},
        {"position infinite", "positionTop", Json(inf)},
        {"position NaN", "positionLeft", Json(nan)},
    };
    for (const Case &c : cases) {
        Json json = Json::parse(kDefaultSettingsJson);
        json[c.key] = c.value;
        EXPECT_THROW(Settings::fromJson(json), std::invalid_argument) << c.name;
    }
    // Empty braces leave the first four settings as they are, so only the alignment changes.
    for (const Settings &settings : {Settings::defaultObject().copyWith({}, {}, {}, {}, Alignment{nan, 1.0}),
                                     Settings::defaultObject().copyWith({}, {}, {}, {}, Alignment{0.0, -inf})}) {
        EXPECT_THROW(settings.toJson(), std::invalid_argument);
    }
}

TEST(KetraTexts, TwoTablesOfTheSameKeysAndTheDirection)
{
    const QStringList keys = Localization::keys();
    // Both tables have all 54 keys, and every Urdu text is non-empty and differs from the English
    // one.
    EXPECT_EQ(keys.size(), 54);
    EXPECT_EQ(keys.first(), QStringLiteral("successRequest"));
    EXPECT_EQ(keys.last(), QStringLiteral("imageCouldNotBeLoaded"));
    const QVariantMap english = Localization::table(Language::english);
    const QVariantMap urdu = Localization::table(Language::urdu);
    EXPECT_EQ(english.size(), 54);
    EXPECT_EQ(urdu.size(), 54);
    for (const QString &key : keys) {
        EXPECT_FALSE(urdu.value(key).toString().isEmpty()) << key.toStdString();
        EXPECT_NE(urdu.value(key), english.value(key)) << key.toStdString();
    }
    // These three Urdu labels contain a line break, as the English "Success\nRequests" does.
    for (const char *key : {"successRequest", "failedRequests", "remainingRequests"})
        EXPECT_TRUE(urdu.value(QString::fromLatin1(key)).toString().contains(QLatin1Char('\n'))) << key;
    EXPECT_EQ(english.value(QStringLiteral("successRequest")), QStringLiteral("Success\nRequests"));
    EXPECT_EQ(english.value(QStringLiteral("jsonPreviewMode")), QStringLiteral("Json Preview Mode: "));
    EXPECT_EQ(urdu.value(QStringLiteral("showConfirmDialog")), QStringLiteral("تصدیقی Dialogدکھائیں"));
    EXPECT_EQ(urdu.value(QStringLiteral("currentValue")), QStringLiteral("موجودہ قدر: "));

    Localization texts;
    // A new `Localization` starts in English, left to right.
    EXPECT_FALSE(texts.rightToLeft());
    EXPECT_EQ(texts.text(QStringLiteral("delete")), QStringLiteral("DELETE"));
    int changes = 0;
    QObject::connect(&texts, &Localization::changed, [&] { ++changes; });
    texts.updateLocalization(Language::urdu);
    EXPECT_TRUE(texts.rightToLeft());
    EXPECT_EQ(texts.textDirection(), Qt::RightToLeft);
    EXPECT_EQ(texts.text(QStringLiteral("ketraLanguage")), QStringLiteral("Ketra زبان"));
    texts.updateLocalization(Language::english);
    EXPECT_FALSE(texts.rightToLeft());
    // Each `updateLocalization` call emits `changed` once: two calls, two signals.
    EXPECT_EQ(changes, 2);
}

TEST(KetraDisplayRules, MethodColours)
{
    const QColor brown(0xFF6D4C41u), blue(0xFF0D47A1u), teal(0xFF00796Bu), black(0xFF000000u), red(0xFFF44336u),
        orange(0xFFFFAB40u);
    struct Case {
        const char *method;
        QColor colour;
    };
    // Matching is case-insensitive and by substring. "Target" contains "get" and is brown.
    // "input/post" contains both put and post and is blue, so put is checked before post. Empty or
    // unknown text is orange.
    const Case cases[] = {
        {"GET", brown},   {"get", brown},  {"Target", brown},   {"PUT", blue},    {"input/post", blue}, {"POST", teal},
        {"PATCH", black}, {"DELETE", red}, {"OPTIONS", orange}, {"HEAD", orange}, {"", orange},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KetraDisplay::methodColor(QString::fromLatin1(c.method)), c.colour) << c.method;
}

TEST(KetraDisplayRules, PictureAddresses)
{
    struct Case {
        const char *text;
        bool picture;
    };
    // Accepted: http or https, a host without a port, and a lowercase .png, .jpg or .gif ending,
    // with an optional query, also inside longer text. An uppercase ending, a port, a missing
    // scheme or .webp is refused.
    const Case cases[] = {
        {"https://cdn.example/a/b1.png", true},
        {"https://cdn.example/a/b1.png?size=2", true},
        {"see http://cdn.example/x.jpg", true},
        {"http://cdn.example/x.gif", true},
        {"https://cdn.example/a/b1.PNG", false},
        {"https://cdn.example:8443/a.png", false},
        {"cdn.example/a.png", false},
        {"https://cdn.example/a.webp", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KetraDisplay::isImageUrl(QString::fromLatin1(c.text)), c.picture) << c.text;
}

TEST(KetraDisplayRules, StatusPhrases)
{
    // 41 codes in the table. 308 and 429 are outside it, as are 0, -1 and 599.
    EXPECT_EQ(KetraDisplay::statusCodes().size(), 41u);
    EXPECT_EQ(KetraDisplay::statusPhrase(200), QStringLiteral("OK"));
    EXPECT_EQ(KetraDisplay::statusPhrase(504), QStringLiteral("Gateway Time-out"));
    EXPECT_EQ(KetraDisplay::statusPhrase(418), QStringLiteral("I'm a teapot"));
    for (int absent : {308, 429, 0, -1, 599})
        EXPECT_FALSE(KetraDisplay::statusPhrase(absent).has_value()) << absent;
}

// The storage over an opened store in a temporary folder.
class KetraStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The store must be open before the inspector reads or writes anything.
        runSync(store->init());
        ASSERT_TRUE(store->isOpen());
    }

    // Each record is a number of seconds after 10:00, so a higher `second` means a newer record.
    static ApiResponse recordAt(int second, const char *path = "/p")
    {
        ApiResponse record = sampleRecord();
        record.requestTime = at("2024-05-01T10:00:00") + std::chrono::seconds(second);
        record.path = QString::fromLatin1(path);
        return record;
    }
    // Writes the array straight under the records key, oldest first, bypassing the inspector's own
    // ordering and threshold.
    void storeRecords(int count)
    {
        Json array = Json::array();
        for (int i = 0; i < count; ++i)
            array.push_back(recordAt(i).toJson());
        ASSERT_TRUE(
            runSync(SPUtils::setString(QStringLiteral("api_responses_owner"), QString::fromStdString(array.dump()))));
    }
    QString stored() const { return SPUtils::getString(QStringLiteral("api_responses_owner")); }
    std::vector<ApiResponse> all() { return runSync(inspector.getAllApiResponses()); }

    QTemporaryDir dir;
    // `dir` is declared first, so the folder exists when the store opens in it and outlives the
    // store.
    ScopedService<SPStore> store{[this] { return PreferencesStore::open(dir.path()); }};
    Localization texts;
    // The app inspector is tied to `texts`, so reading settings can switch its language.
    std::shared_ptr<SharedPreferencesManager> app = makeAppInspector(&texts);
    SharedPreferencesManager &inspector = *app;
};

TEST_F(KetraStorage, SettingsReadAndWritten)
{
    // Nothing stored: the defaults, and nothing current changes.
    EXPECT_TRUE(runSync(inspector.getSettings()) == Settings::defaultObject());

    // Only the threshold and the language change; the other defaults stay.
    const Settings urdu = Settings::defaultObject().copyWith(300, {}, {}, Language::urdu);
    runSync(inspector.setSettings(urdu));
    EXPECT_EQ(SPUtils::getString(QStringLiteral("ketra_settings_owner")), QString::fromStdString(urdu.toJson().dump()));
    // `settings()` reflects the stored value right after `setSettings`.
    EXPECT_EQ(inspector.settings().apiThresholds, 300);
    // Storing does not switch the texts; the next read does.
    EXPECT_FALSE(texts.rightToLeft());
    EXPECT_TRUE(runSync(inspector.getSettings()) == urdu);
    EXPECT_TRUE(texts.rightToLeft());

    // Unreadable stored settings: the read fails, the current ones stay.
    for (const char *bad : {"{", "[]", R"({"apiThresholds":100})"}) {
        ASSERT_TRUE(runSync(SPUtils::setString(QStringLiteral("ketra_settings_owner"), QString::fromLatin1(bad))));
        EXPECT_ANY_THROW(runSync(inspector.getSettings())) << bad;
        EXPECT_EQ(inspector.settings().apiThresholds, 300) << bad;
    }
    // A copy without texts reads the same settings and switches nothing.
    runSync(inspector.setSettings(Settings::defaultObject().copyWith({}, {}, {}, Language::english)));
    // The package inspector reads the same key but has no texts. Its read leaves `texts` still
    // right to left from the earlier read.
    std::shared_ptr<SharedPreferencesManager> package = makePackageInspector();
    EXPECT_TRUE(runSync(package->getSettings()) == Settings::defaultObject());
    EXPECT_TRUE(texts.rightToLeft());
}

TEST_F(KetraStorage, RecordsAreListedNewestFirstAndDeletedByTheirTimeText)
{
    EXPECT_TRUE(all().empty());
    // Deleting from an empty store still writes an empty array.
    runSync(inspector.deleteAnApi(QStringLiteral("2024-05-01 10:00:00.000")));
    EXPECT_EQ(stored(), QStringLiteral("[]"));

    runSync(inspector.addApiResponse(recordAt(1)));
    runSync(inspector.addApiResponse(recordAt(3)));
    runSync(inspector.addApiResponse(recordAt(2)));
    // Stored: the earlier ones newest first, then the new one.
    const Json array = Json::parse(stored().toStdString());
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(ApiResponse::fromJson(array[0]).requestTime, recordAt(3).requestTime);
    EXPECT_EQ(ApiResponse::fromJson(array[2]).requestTime, recordAt(2).requestTime);
    std::vector<ApiResponse> listed = all();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].requestTime, recordAt(3).requestTime);
    EXPECT_EQ(listed[2].requestTime, recordAt(1).requestTime);

    // Two records of one time both go with one delete.
    runSync(inspector.addApiResponse(recordAt(2, "/twin")));
    // The time text matches both the record at second 2 and its twin, so four records become two.
    runSync(inspector.deleteAnApi(recordAt(2).requestTimeText()));
    listed = all();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].requestTime, recordAt(1).requestTime);

    // An empty selection rewrites newest first.
    runSync(inspector.addApiResponse(recordAt(0)));
    runSync(inspector.addApiResponse(recordAt(5)));
    // Adding 0 and 5 gives four records, and the empty selection rewrites them as 5, 3, 1, 0.
    runSync(inspector.deleteSelected({}));
    const Json rewritten = Json::parse(stored().toStdString());
    ASSERT_EQ(rewritten.size(), 4u);
    EXPECT_EQ(ApiResponse::fromJson(rewritten[0]).requestTime, recordAt(5).requestTime);
    EXPECT_EQ(ApiResponse::fromJson(rewritten[3]).requestTime, recordAt(0).requestTime);
    runSync(inspector.deleteSelected({recordAt(5).requestTimeText(), recordAt(0).requestTimeText()}));
    EXPECT_EQ(all().size(), 2u);
}

// Only a store holding exactly the threshold drops its oldest record; after
// the threshold was lowered below the stored count, adding drops none.
TEST_F(KetraStorage, TheThresholdDropsTheOldestOnlyWhenReachedExactly)
{
    struct Case {
        int stored;
        qint64 threshold;
        size_t after;
    };
    // The worked cases: 99 under 100 grows to 100. Exactly 100 drops one and stays 100. 150 over
    // 100 grows to 151. 3 over 2 grows to 4. Exactly 2 stays 2.
    for (const Case &c : {Case{99, 100, 100}, Case{100, 100, 100}, Case{150, 100, 151}, Case{3, 2, 4}, Case{2, 2, 2}}) {
        storeRecords(c.stored);
        runSync(inspector.setSettings(Settings::defaultObject().copyWith(c.threshold)));
        runSync(inspector.addApiResponse(recordAt(10000, "/new")));
        const std::vector<ApiResponse> listed = all();
        EXPECT_EQ(listed.size(), c.after) << c.stored;
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().path, QStringLiteral("/new")) << c.stored;
        // The oldest went first.
        const int oldestKept = c.stored + 1 - static_cast<int>(c.after);
        EXPECT_EQ(listed.back().requestTime, recordAt(oldestKept).requestTime) << c.stored;
    }
}

TEST_F(KetraStorage, AnUnreadableArrayIsLeftAsItIs)
{
    Json wrong = Json::parse(kSampleJson);
    wrong["requestSize"] = 2;
    // Broken text, an object, and an array whose record has an integer size. Every operation
    // throws and leaves the stored text unchanged.
    for (const std::string &bad : {std::string("not json"), std::string("{}"), "[" + wrong.dump() + "]"}) {
        ASSERT_TRUE(runSync(SPUtils::setString(QStringLiteral("api_responses_owner"), QString::fromStdString(bad))));
        EXPECT_ANY_THROW(runSync(inspector.getAllApiResponses())) << bad;
        EXPECT_ANY_THROW(runSync(inspector.addApiResponse(recordAt(1)))) << bad;
        EXPECT_ANY_THROW(runSync(inspector.deleteAnApi(recordAt(1).requestTimeText()))) << bad;
        EXPECT_ANY_THROW(runSync(inspector.deleteSelected({}))) << bad;
        EXPECT_EQ(stored(), QString::fromStdString(bad));
    }
}

// A record or settings that could not be read back are refused before
// anything is written: what is stored stays readable, and recording goes on.
TEST_F(KetraStorage, WhatWouldNotReadBackLeavesTheStoreAsItWas)
{
    using namespace std::chrono;
    runSync(inspector.addApiResponse(recordAt(1)));
    runSync(inspector.addApiResponse(recordAt(2)));
    const QString before = stored();
    for (const int y : {10000, 0}) {
        ApiResponse far = recordAt(3, "/far");
        far.requestTime = time_point_cast<microseconds>(sys_days{year{y} / 6 / 1});
        // The years 10000 and 0 are refused before any write, so the two stored records stay
        // exactly as they were.
        EXPECT_THROW(runSync(inspector.addApiResponse(far)), std::invalid_argument) << y;
        EXPECT_EQ(stored(), before) << y;
        ASSERT_EQ(all().size(), 2u) << y;
    }
    // Recording goes on normally after a refusal.
    runSync(inspector.addApiResponse(recordAt(4, "/next")));
    EXPECT_EQ(all().front().path, QStringLiteral("/next"));

    runSync(inspector.setSettings(Settings::defaultObject().copyWith(300)));
    const QString settingsBefore = SPUtils::getString(QStringLiteral("ketra_settings_owner"));
    const Settings unwritable =
        Settings::defaultObject().copyWith({}, {}, {}, {}, Alignment{std::numeric_limits<double>::quiet_NaN(), 1.0});
    // The NaN alignment is refused before writing, and the settings with threshold 300 stay
    // readable.
    EXPECT_THROW(runSync(inspector.setSettings(unwritable)), std::invalid_argument);
    EXPECT_EQ(SPUtils::getString(QStringLiteral("ketra_settings_owner")), settingsBefore);
    EXPECT_EQ(runSync(inspector.getSettings()).apiThresholds, 300);

    // Stored settings whose alignment is "nan" do not read (as any unreadable
    // settings), and the current ones stay.
    Json nanAlignment = Settings::defaultObject().copyWith(500).toJson();
    nanAlignment["notificationAlignment"] = Json::parse(R"(["nan","1"])");
    ASSERT_TRUE(runSync(
        SPUtils::setString(QStringLiteral("ketra_settings_owner"), QString::fromStdString(nanAlignment.dump()))));
    EXPECT_THROW(runSync(inspector.getSettings()), std::invalid_argument);
    EXPECT_EQ(inspector.settings().apiThresholds, 300);
}

// The reader refuses a time the writer would refuse: one whose local year is
// not 1 to 9999, also when its zone moves it there. A store holding one is
// unreadable as with any record it cannot read, and stays as it was; what
// reads writes back, so recording and deleting go on.
TEST_F(KetraStorage, ATimeTheWriterRefusesIsNotReadEither)
{
    const ScopedTimeZone east("<+01>-1"); // an hour east of UTC
    struct Case {
        const char *time;
        bool read;
    };
    const Case cases[] = {
        {"0000-06-01T12:00:00", false},       // year 0
        {"0001-01-01T00:00:00", true},        // the first moment written
        {"0001-01-01T00:00:00Z", true},       // 01:00 here
        {"0001-01-01T00:00:00+02:00", false}, // 23:00 on the last day of year 0 here
        {"9999-12-31T22:00:00Z", true},       // 23:00 here
        {"9999-12-31T23:59:59Z", false},      // 00:59:59 in year 10000 here
        {"9999-12-31T23:59:59.999999", true}, // the last moment written
        {"10000-01-01T00:00:00", false},      // five digits
    };
    for (const Case &c : cases) {
        for (const char *key : {"requestTime", "responseTime"}) {
            SCOPED_TRACE(std::string(c.time) + " as " + key);
            EXPECT_EQ(KetraTime::parseIso(QString::fromLatin1(c.time)).has_value(), c.read);
            // The store holds a good record next to the odd one, so a refusal must leave both in
            // place.
            Json odd = recordAt(50, "/odd").toJson();
            odd[key] = c.time;
            const QString before = QString::fromStdString(Json::array({recordAt(1).toJson(), odd}).dump());
            ASSERT_TRUE(runSync(SPUtils::setString(QStringLiteral("api_responses_owner"), before)));
            if (!c.read) {
                // A time outside the written range is refused by the record reader itself, not
                // only by the storage.
                EXPECT_THROW(ApiResponse::fromJson(odd), std::invalid_argument);
                EXPECT_ANY_THROW(runSync(inspector.getAllApiResponses()));
                EXPECT_ANY_THROW(runSync(inspector.addApiResponse(recordAt(2, "/new"))));
                EXPECT_ANY_THROW(runSync(inspector.deleteAnApi(recordAt(1).requestTimeText())));
                EXPECT_EQ(stored(), before);
                continue;
            }
            const ApiResponse read = ApiResponse::fromJson(odd);
            EXPECT_NO_THROW(read.toJson());
            ASSERT_EQ(all().size(), 2u);
            EXPECT_NO_THROW(runSync(inspector.addApiResponse(recordAt(2, "/new"))));
            EXPECT_EQ(all().size(), 3u);
            // The readable odd record is removed through its own time text, whatever zone it was
            // written in.
            EXPECT_NO_THROW(runSync(inspector.deleteAnApi(read.requestTimeText())));
            const std::vector<ApiResponse> left = all();
            ASSERT_EQ(left.size(), 2u);
            EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                                     [](const ApiResponse &r) { return r.path == QStringLiteral("/odd"); }));
        }
    }
}

TEST_F(KetraStorage, OverlappingChangesLoseNothing)
{
    // A store that opens at its first write: each change then waits for it
    // between reading the records and writing them back.
    QTemporaryDir later;
    ScopedService<SPStore> opening{[&later] { return PreferencesStore::open(later.path()); }};
    std::vector<std::unique_ptr<Pending<void>>> changes;
    // Twelve adds start without waiting, followed by a delete of the first. All thirteen must take
    // effect.
    for (int i = 0; i < 12; ++i)
        changes.push_back(std::make_unique<Pending<void>>(inspector.addApiResponse(recordAt(100 + i))));
    changes.push_back(std::make_unique<Pending<void>>(inspector.deleteAnApi(recordAt(100).requestTimeText())));
    for (const auto &change : changes)
        waitFor(*change);
    ASSERT_TRUE(opening->isOpen());

    const std::vector<ApiResponse> listed = all();
    // 12 - 1 = 11: only record 100 is gone, and none of the overlapping adds was lost.
    EXPECT_EQ(listed.size(), 11u);
    for (int i = 0; i < 12; ++i) {
        const bool present = std::any_of(listed.begin(), listed.end(), [&](const ApiResponse &r) {
            return r.requestTime == recordAt(100 + i).requestTime;
        });
        EXPECT_EQ(present, i != 0) << i;
    }
}

TEST_F(KetraStorage, ClearingTheStoreRemovesBothKeys)
{
    runSync(inspector.addApiResponse(recordAt(1)));
    runSync(inspector.setSettings(Settings::defaultObject().copyWith(500)));
    // Clearing removes both keys, so the records list is empty and the settings fall back to their
    // defaults.
    ASSERT_TRUE(runSync(SPUtils::clear()));
    EXPECT_TRUE(all().empty());
    EXPECT_TRUE(runSync(inspector.getSettings()) == Settings::defaultObject());
}

} // namespace
