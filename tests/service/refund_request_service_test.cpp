// The refund API's records and client: amounts, times in local time, the
// statuses and what a decision without a reply shows, the readers' type
// rules, the typed answers of the six requests, the upload grant's validity,
// and the evidence upload against a loopback PUT endpoint (progress, refusals,
// addresses that are not https, time limits, cancellation).

#include "fakes/fake_https_server.h"
#include "fakes/fake_service.h"
#include "fakes/test_tls.h"
#include "models/refund_apply_model.h"
#include "models/refund_detail_model.h"
#include "models/refund_fields.h"
#include "models/refund_record_model.h"
#include "models/refund_time.h"
#include "models/refund_upload_model.h"
#include "service/refund_attachment_uploader.h"
#include "service/refund_request_service.h"
#include "support/async_support.h"
#include "support/scoped_time_zone.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

TEST(RefundRecords, AmountsKeepTwoDecimalsWithEachScreensSign)
{
    // Each case gives a JSON value for payAmount and the text expected after the currency sign.
    // Both readers render two decimals, and 0.005 is expected to come out as 0.01.
    for (const auto &[amount, text] : std::vector<std::pair<Json, QString>>{
             {30, QStringLiteral("30.00")}, {29.9, QStringLiteral("29.90")}, {0.005, QStringLiteral("0.01")}}) {
        SCOPED_TRACE(amount.dump());
        // Each reader gets an object holding payAmount alone, so neither reader needs any other
        // key to succeed.
        const std::optional<RefundApplyOrder> order = RefundApplyOrder::fromJson(Json{{"payAmount", amount}});
        const std::optional<RefundRecordModel> record = RefundRecordModel::fromJson(Json{{"payAmount", amount}});
        ASSERT_TRUE(order && record);
        // The apply screen prefixes the full-width yen sign U+FFE5, while the record list uses
        // U+00A5. The same JSON number therefore yields two different strings.
        EXPECT_EQ(order->formattedPaymentAmount(), QStringLiteral("\uFFE5") + text);
        EXPECT_EQ(record->formattedPaymentAmount(), QStringLiteral("\u00A5") + text);
    }
}

TEST(RefundRecords, TimesAreShownInLocalTime)
{
    // The zone is fixed to Asia/Shanghai, eight hours ahead of UTC, so the expected strings do not
    // depend on the zone of the machine running the test.
    ScopedTimeZone zone("Asia/Shanghai");
    // sent is the server's text. list is the form formatRefundTime gives by default. detail is the
    // shorter form it gives when its second argument is true.
    struct Case {
        QString sent;
        QString list;
        QString detail;
    };
    // Traces: 05:09Z plus eight hours is 13:09 on the same day. 20:30:59 at -05:00 is 01:30:59Z on
    // January 1, and plus eight hours that shows as 09:30 with the seconds dropped. A space
    // separator, fractional seconds and a colon in the offset are all accepted. Text that does not
    // parse, including month 13, comes back unchanged, and empty stays empty.
    const std::vector<Case> cases = {
        {"2024-05-01T05:09:00Z", "2024/05/01 13:09", "05/01 13:09"},
        {"2024-05-01 05:09:00.123+00:00", "2024/05/01 13:09", "05/01 13:09"},
        {"2024-12-31T20:30:59-0500", "2025/01/01 09:30", "01/01 09:30"},
        // Without an offset the time is the machine's own.
        {"2024-05-01T05:09:00", "2024/05/01 05:09", "05/01 05:09"},
        {"yesterday", "yesterday", "yesterday"},
        {"2024-13-01T05:09:00Z", "2024-13-01T05:09:00Z", "2024-13-01T05:09:00Z"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        EXPECT_EQ(formatRefundTime(c.sent), c.list);
        EXPECT_EQ(formatRefundTime(c.sent, true), c.detail);
    }
    // The record reader runs createTime through the same formatting into applyTime. The detail
    // built by toDetail(false) shows the short form.
    const std::optional<RefundRecordModel> record =
        RefundRecordModel::fromJson(Json{{"id", 4}, {"createTime", "2024-05-01T05:09:00Z"}});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->applyTime, QStringLiteral("2024/05/01 13:09"));
    EXPECT_EQ(record->toDetail(false).createTime, QStringLiteral("05/01 13:09"));
    // A missing createTime leaves applyTime empty and does not fail the read.
    const std::optional<RefundRecordModel> undated = RefundRecordModel::fromJson(Json{{"id", 4}});
    ASSERT_TRUE(undated);
    EXPECT_EQ(undated->applyTime, QString());
}

TEST(RefundRecords, StatusesAndWhatADecisionWithoutAReplyShows)
{
    // listed is the list's RefundAuditStatus. detail is the status the detail reader parses. shown
    // is what displayStatus() reports once the reply has been taken into account.
    struct Case {
        const char *name;
        Json record;
        RefundAuditStatus listed;
        RefundDetailStatus detail;
        RefundDetailStatus shown;
        QString title;
    };
    // A decision is shown only with a reply that has non-blank text. Three spaces count as no
    // reply, so an approval or rejection without a reply still displays as reviewing, with the
    // submitted title. Status matching is case-sensitive: APPROVED, like a missing status, reads
    // as pending in the list and reviewing in the detail.
    const std::vector<Case> cases = {
        {"approved with a reply", Json{{"status", "approved"}, {"reviewReply", "ok"}}, RefundAuditStatus::approved,
         RefundDetailStatus::approved, RefundDetailStatus::approved, "审核通过"},
        {"rejected with a reply", Json{{"status", "rejected"}, {"reviewReply", "no"}}, RefundAuditStatus::rejected,
         RefundDetailStatus::rejected, RefundDetailStatus::rejected, "未通过"},
        {"approved, reply of blanks", Json{{"status", "approved"}, {"reviewReply", "   "}}, RefundAuditStatus::approved,
         RefundDetailStatus::approved, RefundDetailStatus::reviewing, "申请已提交"},
        {"rejected without a reply", Json{{"status", "rejected"}}, RefundAuditStatus::rejected,
         RefundDetailStatus::rejected, RefundDetailStatus::reviewing, "申请已提交"},
        {"capitals are another status", Json{{"status", "APPROVED"}, {"reviewReply", "ok"}}, RefundAuditStatus::pending,
         RefundDetailStatus::reviewing, RefundDetailStatus::reviewing, "申请已提交"},
        {"no status", Json::object(), RefundAuditStatus::pending, RefundDetailStatus::reviewing,
         RefundDetailStatus::reviewing, "申请已提交"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RefundRecordModel> record = RefundRecordModel::fromJson(c.record);
        const std::optional<RefundDetailModel> detail = RefundDetailModel::fromJson(c.record);
        ASSERT_TRUE(record && detail);
        EXPECT_EQ(record->status, c.listed);
        EXPECT_EQ(detail->status, c.detail);
        EXPECT_EQ(detail->displayStatus(), c.shown);
        EXPECT_EQ(detail->title(), c.title);
        // A listed request's detail reads the same.
        EXPECT_EQ(record->toDetail(false).displayStatus(), c.shown);
        // The subtitle follows the shown status, not the parsed one. It is the review-time
        // estimate while reviewing and the finished-review line otherwise.
        EXPECT_EQ(detail->subtitle(), c.shown == RefundDetailStatus::reviewing
                                          ? QStringLiteral("预计1\u20132个工作日完成审核")
                                          : QStringLiteral("审核流程已结束，可查看审核回复"));
    }
    EXPECT_EQ(refundAuditStatusLabel(RefundAuditStatus::pending), QStringLiteral("审核中"));
}

TEST(RefundRecords, ReadersKeepTheirTypeRules)
{
    // The eligibility reader is lenient in several places. canApply as the text "true" reads as
    // false, while a JSON true sets it (as checked below). A number for unavailableReason becomes
    // its digits. A real pendingRequestId is cut from 3.7 to 3. The list elements 7 and "x" are
    // dropped without failing the record.
    const std::optional<RefundEligibility> eligibility = RefundEligibility::fromJson(
        Json{{"canApply", "true"},
             {"unavailableReason", 12},
             {"pendingRequestId", 3.7},
             {"list", Json::array({7, Json{{"orderId", "R1"}, {"skuShowName", "月卡"}, {"payAmount", 30}}, "x"})}});
    ASSERT_TRUE(eligibility);
    EXPECT_FALSE(eligibility->canApply);
    EXPECT_EQ(eligibility->unavailableReason, QStringLiteral("12"));
    EXPECT_EQ(eligibility->pendingRequestId, 3);
    ASSERT_EQ(eligibility->list.size(), 1);
    EXPECT_EQ(eligibility->list.first().orderId, QStringLiteral("R1"));
    // An absent pendingRequestId defaults to 0.
    EXPECT_EQ(RefundEligibility::fromJson(Json::object())->pendingRequestId, 0);
    EXPECT_TRUE(RefundEligibility::fromJson(Json{{"canApply", true}})->canApply);

    // The headers object becomes ordered pairs in key order, and the number 1 becomes the text
    // "1". expiresAt 100.9 is cut to 100, and a lower-case method is accepted by the reader.
    const std::optional<RefundUploadSignature> grant = RefundUploadSignature::fromJson(
        Json{{"method", "put"}, {"headers", Json{{"x-sig", "abc"}, {"x-n", 1}}}, {"expiresAt", 100.9}});
    ASSERT_TRUE(grant);
    const std::vector<std::pair<QString, QString>> headers = {{"x-sig", "abc"}, {"x-n", "1"}};
    EXPECT_EQ(grant->headers, headers);
    EXPECT_EQ(grant->expiresAt, 100);

    // A value of the wrong type spoils the record.
    EXPECT_FALSE(RefundApplyOrder::fromJson(Json{{"payAmount", "30"}}));
    // A list that is an object fails the whole record. So does an array holding an object with a
    // numeric orderId, unlike the non-object elements above, which are skipped.
    EXPECT_FALSE(RefundEligibility::fromJson(Json{{"list", Json{{"orderId", 1}}}}));
    EXPECT_FALSE(RefundEligibility::fromJson(Json{{"list", Json::array({Json{{"orderId", 1}}})}}));
    // total as text fails the page, a headers string fails the grant, and an id as text fails the
    // detail.
    EXPECT_FALSE(RefundRecordPageData::fromJson(Json{{"total", "25"}}));
    EXPECT_FALSE(RefundUploadSignature::fromJson(Json{{"headers", "x-sig: abc"}}));
    EXPECT_FALSE(RefundDetailModel::fromJson(Json{{"id", "4"}}));
}

// Whole numbers beyond what a signed 64-bit integer holds (JSON's unsigned
// numbers): a count of them is refused, not read as a negative, so a grant
// that expires then is no grant; their text is their digits.
TEST(RefundRecords, NumbersAbove2To63AreNotReadAsNegative)
{
    // max is 2^63 - 1 held as an unsigned value. max + 1 therefore does not overflow and builds a
    // JSON unsigned number.
    const quint64 max = quint64(std::numeric_limits<qint64>::max());
    struct Case {
        const char *name;
        Json expiresAt;
        std::optional<qint64> read;
    };
    // Values up to the signed maximum, and negatives, are read as they are. 2^63 and 2^64 - 1 make
    // the whole grant fail to read, rather than wrapping to a negative expiry.
    const std::vector<Case> cases = {
        {"the largest signed value", Json(max), qint64(max)},
        {"one above it", Json(max + 1), std::nullopt},
        {"the largest unsigned value", Json(std::numeric_limits<quint64>::max()), std::nullopt},
        {"a negative", Json(-5), qint64(-5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The other fields hold usable values, so only expiresAt decides whether the read
        // succeeds.
        const std::optional<RefundUploadSignature> grant =
            RefundUploadSignature::fromJson(Json{{"method", "PUT"},
                                                 {"uploadUrl", "https://up.example/a"},
                                                 {"uploadToken", "t"},
                                                 {"expiresAt", c.expiresAt}});
        ASSERT_EQ(grant.has_value(), c.read.has_value());
        if (grant) {
            EXPECT_EQ(grant->expiresAt, *c.read);
        }
    }
    // valueText prints unsigned numbers from their unsigned value. 2^64 - 1 gives its twenty
    // digits, and 2^63 does not appear as a negative.
    EXPECT_EQ(refund_fields::valueText(Json(std::numeric_limits<quint64>::max())),
              QStringLiteral("18446744073709551615"));
    EXPECT_EQ(refund_fields::valueText(Json(max + 1)), QStringLiteral("9223372036854775808"));
    EXPECT_EQ(refund_fields::valueText(Json(-12)), QStringLiteral("-12"));
}

TEST(RefundRecords, AGrantIsUsableOnlyAsAPutBeforeItExpires)
{
    // The grant expires at 1000, and isUsable takes the current time in the same unit.
    RefundUploadSignature grant{"PUT", "https://up.example/a", {}, "t1", 1000, 10};
    struct Case {
        const char *name;
        std::function<void(RefundUploadSignature &)> change;
        qint64 now;
        bool usable;
    };
    // isUsable needs now strictly below expiresAt: 999 passes and 1000 fails. The method is
    // compared without regard to case, so put is usable but post is not. An empty address or an
    // empty token makes the grant unusable.
    const std::vector<Case> cases = {
        {"in time", [](RefundUploadSignature &) {}, 999, true},
        {"the second it expires", [](RefundUploadSignature &) {}, 1000, false},
        {"lower-case method", [](RefundUploadSignature &g) { g.method = "put"; }, 999, true},
        {"a POST", [](RefundUploadSignature &g) { g.method = "post"; }, 999, false},
        {"no address", [](RefundUploadSignature &g) { g.uploadUrl.clear(); }, 999, false},
        {"no token", [](RefundUploadSignature &g) { g.uploadToken.clear(); }, 999, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so the cases do not affect one another.
        RefundUploadSignature changed = grant;
        c.change(changed);
        EXPECT_EQ(changed.isUsable(c.now), c.usable);
    }
}

namespace {

// The fixture uses an in-memory store and a FakeService started for each test. refunds is optional
// because it can only be built in SetUp, once the server has an origin to point at.
class RefundServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed start aborts the test before refunds is built.
        ASSERT_TRUE(service.start());
        refunds.emplace(HttpUtils::withBaseUrl(service.origin()));
    }

    ScopedStore store{memoryStore()};
    FakeService service;
    std::optional<RefundRequestService> refunds;
    LogCapture log;
};

} // namespace

TEST_F(RefundServiceTest, AnswersAreTypedRecordsOrParseFailures)
{
    // code and message are expected on the ApiResponse. record says whether data must be present.
    struct Case {
        const char *name;
        ServiceReply reply;
        qint64 code;
        QString message;
        bool record;
    };
    // A service code of 200 becomes 0 with the message "success", just like an explicit success.
    // Any other nonzero code is passed on with its message and no data. A success whose data is an
    // array, is missing, or has a text id becomes code -2 with the parse-failure message.
    const std::vector<Case> cases = {
        {"success", ServiceReply::ok(Json{{"id", 9}, {"status", "reviewing"}}), 0, "success", true},
        {"the service's 200",
         [] {
             ServiceReply r = ServiceReply::ok(Json{{"id", 9}});
             r.code = 200;
             return r;
         }(),
         0, "success", true},
        {"a refusal passed on", ServiceReply::withCode(4501, "已有审核中的退款申请"), 4501, "已有审核中的退款申请",
         false},
        {"a list as data", ServiceReply::ok(Json::array()), -2, "响应解析失败", false},
        {"no data", ServiceReply::ok(), -2, "响应解析失败", false},
        {"a value of the wrong type", ServiceReply::ok(Json{{"id", "9"}}), -2, "响应解析失败", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts one reply for the info path before calling, so each call sees only its
        // own reply.
        service.script(RefundRequestService::kInfoPath, {c.reply});
        const ApiResponse<RefundDetailModel> answer = runSync(refunds->info(9));
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.data.has_value(), c.record);
    }
    // info(9) sends the id as a JSON number in the request's plain body.
    ASSERT_FALSE(service.received(RefundRequestService::kInfoPath).empty());
    EXPECT_EQ(service.received(RefundRequestService::kInfoPath).back().plain->value("id", Json()), Json(9));
}

TEST_F(RefundServiceTest, EachRequestGoesToItsPathWithItsBody)
{
    // All five paths are scripted before any call. Each reply carries just enough for its typed
    // record to read.
    service.script(RefundRequestService::kListPath,
                   {ServiceReply::ok(Json{{"list", Json::array({Json{{"id", 1}}})}, {"total", 25}})});
    service.script(RefundRequestService::kOrdersPath, {ServiceReply::ok(Json{{"canApply", true}})});
    service.script(RefundRequestService::kImageGrantPath, {ServiceReply::ok(Json{{"method", "PUT"}})});
    service.script(RefundRequestService::kVideoGrantPath, {ServiceReply::ok(Json{{"method", "PUT"}})});
    service.script(RefundRequestService::kCreatePath, {ServiceReply::ok(Json{{"id", 5}})});

    // list takes the page and the page size, which reach the body as page and pageSize.
    const ApiResponse<RefundRecordPageData> page = runSync(refunds->list(2, 10));
    ASSERT_TRUE(page.data);
    EXPECT_EQ(page.data->total, 25);
    EXPECT_TRUE(runSync(refunds->orders()).data->canApply);
    // The second argument chooses the grant path: false for the image path, true for the video
    // path. The filename is sent unchanged, including an upper-case extension.
    EXPECT_TRUE(runSync(refunds->uploadSignature(QStringLiteral("a.png"), false)).data);
    EXPECT_TRUE(runSync(refunds->uploadSignature(QStringLiteral("b.MP4"), true)).data);
    EXPECT_EQ(runSync(refunds->create(Json{{"orderId", "R1"}})).data->id, 5);

    // body gives null Json when a path received nothing or its last request had no plain body. A
    // missing request then fails the comparisons instead of dereferencing an empty optional.
    auto body = [this](const QString &path) {
        const std::vector<ServiceRequest> got = service.received(path);
        return got.empty() || !got.back().plain ? Json() : *got.back().plain;
    };
    EXPECT_EQ(body(RefundRequestService::kListPath).value("page", Json()), Json(2));
    EXPECT_EQ(body(RefundRequestService::kListPath).value("pageSize", Json()), Json(10));
    EXPECT_EQ(body(RefundRequestService::kImageGrantPath).value("filename", Json()), Json("a.png"));
    EXPECT_EQ(body(RefundRequestService::kVideoGrantPath).value("filename", Json()), Json("b.MP4"));
    EXPECT_EQ(body(RefundRequestService::kCreatePath).value("orderId", Json()), Json("R1"));
}

namespace {

// The fixture trusts the test TLS in this process, starts an HTTPS fake, and answers each request
// to /put/evidence with a copy of putReply. A test changes the answer by assigning putReply before
// uploading.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestTls::instance().trustInThisProcess();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        server.on(QStringLiteral("/put/evidence"), [this](const FakeRequest &request) {
            // putReply is read when each request arrives, not when the handler is registered, and
            // its content type is always replaced by text/plain.
            FakeReply reply = putReply;
            reply.contentType = "text/plain";
            (void)request;
            return reply;
        });
    }

    // Each call rewrites the same evidence.png with size bytes of 'x'. Size 0 gives an empty file.
    // The QFile closes when it leaves scope, before the path is used.
    QString file(qint64 size)
    {
        const QString path = folder.filePath(QStringLiteral("evidence.png"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(size, 'x'));
        return path;
    }

    // The default is a usable PUT grant for the fake endpoint, expiring 600 seconds after the
    // clock's current time, with files up to 1 MiB allowed. Its Content-Length of 1 differs from
    // every test file's size, so the value the uploader actually sends is visible.
    RefundUploadSignature grant(const QString &url = QString()) const
    {
        RefundUploadSignature g;
        g.method = QStringLiteral("PUT");
        g.uploadUrl = url.isEmpty() ? server.origin() + QStringLiteral("/put/evidence") : url;
        g.headers = {{QStringLiteral("x-upload-signature"), QStringLiteral("s1")},
                     {QStringLiteral("Content-Length"), QStringLiteral("1")}};
        g.uploadToken = QStringLiteral("token-1");
        // expiresAt is in seconds from the process clock, so under a ManualClock it follows that
        // clock.
        g.expiresAt = vrel::async::Clock::instance().epochMs() / 1000 + 600;
        g.maxFileSize = 1024 * 1024;
        return g;
    }

    QTemporaryDir folder;
    FakeHttpsServer server;
    // By default the endpoint answers 200 with an empty body.
    FakeReply putReply = FakeReply::json("", 200);
    RefundAttachmentUploader uploader;
    LogCapture log;
};

} // namespace

TEST_F(UploadTest, TheFileGoesAsAPutWithTheGrantsHeaders)
{
    const QString path = file(200 * 1024);
    qint64 lastSent = -1;
    qint64 lastTotal = -1;
    // The callback keeps maxima, so the final (0, 0) report cannot overwrite the totals already
    // seen.
    const bool stored = runSync(uploader.upload(path, grant(), [&](qint64 sent, qint64 total) {
        // The reply reports (0, 0) once the body has gone.
        lastSent = std::max(lastSent, sent);
        lastTotal = std::max(lastTotal, total);
    }));
    EXPECT_TRUE(stored);
    const std::vector<FakeRequest> got = server.requestsTo(QStringLiteral("/put/evidence"));
    // Exactly one request must reach the endpoint.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().method, QByteArray("PUT"));
    EXPECT_EQ(got.front().headers.value("x-upload-signature"), QByteArray("s1"));
    // The grant's own Content-Length is replaced by the file's.
    EXPECT_EQ(got.front().headers.value("content-length"), QByteArray::number(200 * 1024));
    EXPECT_EQ(got.front().body.size(), 200 * 1024);
    // No authorization header is added, so the token is not sent that way.
    EXPECT_EQ(got.front().headers.value("authorization"), QByteArray());
    EXPECT_EQ(lastSent, 200 * 1024);
    EXPECT_EQ(lastTotal, 200 * 1024);
    // Neither the address nor the signature nor the token reach the log.
    EXPECT_FALSE(log.lines.join('\n').contains(QStringLiteral("s1")));
    EXPECT_FALSE(log.lines.join('\n').contains(QStringLiteral("token-1")));
}

// sent says whether the server should see the request at all. Every case must make the upload
// fail.
TEST_F(UploadTest, RefusedWithoutARequestOrFailedByTheAnswer)
{
    const QString path = file(100);
    const QString target = folder.filePath(QStringLiteral("overwritten.txt"));
    struct Case {
        const char *name;
        std::function<RefundUploadSignature()> grant;
        int status;
        bool sent;
    };
    // The 403 and the 307 each reach the server once and fail. The redirect points at the same
    // endpoint, so following it would show a second request. POST, expired, 100 bytes against a
    // 99-byte limit, a limit of 0, plain http and a file address all fail before any request is
    // made.
    const std::vector<Case> cases = {
        {"a refusal", [this] { return grant(); }, 403, true},
        {"a redirect is not followed", [this] { return grant(); }, 307, true},
        {"a POST grant",
         [this] {
             auto g = grant();
             g.method = QStringLiteral("post");
             return g;
         },
         200, false},
        {"expired",
         [this] {
             auto g = grant();
             g.expiresAt = 1;
             return g;
         },
         200, false},
        {"a file larger than allowed",
         [this] {
             auto g = grant();
             g.maxFileSize = 99;
             return g;
         },
         200, false},
        {"a grant that accepts nothing",
         [this] {
             auto g = grant();
             g.maxFileSize = 0;
             return g;
         },
         200, false},
        {"plain http",
         [this] {
             // Same host and port over http, so only the scheme differs.
             return grant(QStringLiteral("http://127.0.0.1:") + QString::number(server.port()) +
                          QStringLiteral("/put/evidence"));
         },
         200, false},
        {"a local file", [target, this] { return grant(QUrl::fromLocalFile(target).toString()); }, 200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are cleared between cases, so the counts are per case.
        server.clearRequests();
        putReply = FakeReply::json("", c.status);
        // Only the redirect case gets a Location header.
        if (c.status == 307)
            putReply.headers.insert("Location", server.origin().toUtf8() + "/put/evidence");
        EXPECT_FALSE(runSync(uploader.upload(path, c.grant(), {})));
        EXPECT_EQ(server.requestsTo(QStringLiteral("/put/evidence")).size(), c.sent ? 1u : 0u);
    }
    EXPECT_FALSE(QFile::exists(target));
    // An empty file and one that is not there are not sent either.
    EXPECT_FALSE(runSync(uploader.upload(file(0), grant(), {})));
    EXPECT_FALSE(runSync(uploader.upload(folder.filePath(QStringLiteral("gone.png")), grant(), {})));
}

TEST_F(UploadTest, AnUploadWithoutAnAnswerEndsAtItsTimeLimitAndACancelEndsIt)
{
    const QString path = file(100);
    // hold makes the server keep the request without answering it.
    putReply.hold = true;
    {
        // The ManualClock starts at the present time, so the grant's expiry stays in the future.
        // ScopedClock makes it the process clock only inside this block.
        ManualClock clock(vrel::async::Clock::instance().epochMicros());
        ScopedClock scoped(clock);
        Pending<bool> upload(uploader.upload(path, grant(), {}));
        // The clock is advanced only after the request has reached the server, measured in real
        // time.
        ASSERT_TRUE(waitUntil([this] { return !server.requestsTo(QStringLiteral("/put/evidence")).empty(); }));
        // One millisecond short of kReceiveLimit, the upload must still be running after queued
        // events have been delivered.
        clock.advance(RefundAttachmentUploader::kReceiveLimit - std::chrono::milliseconds(1));
        settle();
        EXPECT_FALSE(upload.done());
        // Adding the connect and send limits on top goes past every limit, so the upload ends with
        // false rather than an exception.
        clock.advance(RefundAttachmentUploader::kConnectLimit + RefundAttachmentUploader::kSendLimit);
        EXPECT_FALSE(waitFor(upload));
    }
    // This part runs on the real clock, and a request must be seen again before cancelling.
    server.clearRequests();
    vrel::async::CancelToken cancel;
    Pending<bool> upload(uploader.upload(path, grant(), {}, cancel));
    ASSERT_TRUE(waitUntil([this] { return !server.requestsTo(QStringLiteral("/put/evidence")).empty(); }));
    // Cancelling while the reply is held ends the upload with false, without waiting for any
    // limit.
    cancel.cancel(QStringLiteral("removed"));
    EXPECT_FALSE(waitFor(upload));
}
