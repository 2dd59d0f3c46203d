// The refund fake over real HTTPS and its encrypted envelope: which orders
// are eligible, the pages of the requests, the refusals of a creation, the
// upload grant and the PUT that completes it, and the PUT's refusals. The
// clock is a ManualClock, so grant expiry and creation times are exact.

#include "fakes/fake_refunds.h"

#include "support/async_support.h"
#include "vrel_async/clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using Json = nlohmann::ordered_json;
using Status = FakeRefunds::Status;

namespace {

// The outcome of one enveloped call; code stays -1 when the reply never finishes or its body is
// not a JSON object, so a transport failure cannot pass for a service code.
struct Answer {
    qint64 code = -1;
    QString message;
    Json data;
};

// Status 0 means the PUT did not finish within waitUntil; otherwise it is the HTTP status the
// upload address gave.
struct PutResult {
    int status = 0;
    QByteArray body;
};

// A refund fake on a running service, its orders by login token, and a
// client of both.
struct Bench {
    // The members are built in declaration order: the manual clock is installed before the service
    // starts, and refunds is built after the service it refers to.
    Bench()
    {
        // operator[] adds an empty list for a token with no orders, so an unknown token gets no
        // orders rather than an error; orders may change between calls because the source reads
        // the map on each request.
        refunds.setOrderSource([this](const QString &token) { return orders[token]; });
        // Every test asserts this before calling, since a service that did not start makes every
        // call answer code -1.
        started = service.start();
    }

    // A request over the envelope, as the client sends it, under `token`.
    Answer call(const QString &path, const Json &body = Json::object(), const QByteArray &token = "alice")
    {
        // The microsecond timestamp goes both in the header and into FakeService::encrypt, so the
        // fake must use the same value to decrypt the body.
        const QString timestamp = QString::number(vrel::async::Clock::instance().epochMicros());
        QNetworkRequest request(QUrl(service.origin() + path));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("timestamp", timestamp.toLatin1());
        request.setRawHeader("Authorization", token);
        // The unique_ptr deletes the reply on every return path, including the early ones below.
        std::unique_ptr<QNetworkReply> reply(
            network.post(request, FakeService::encrypt(QByteArray::fromStdString(body.dump()), timestamp)));
        Answer answer;
        if (!waitUntil([&reply] { return reply->isFinished(); }))
            return answer;
        // Parsing with exceptions off turns a malformed body into a non-object value, which the
        // next check reports as code -1.
        const Json envelope = Json::parse(reply->readAll().toStdString(), nullptr, false);
        if (!envelope.is_object())
            return answer;
        // value() with a default leaves code -1 and an empty message when the envelope lacks them.
        answer.code = envelope.value("code", qint64(-1));
        answer.message = QString::fromStdString(envelope.value("message", std::string()));
        // data is decrypted only when it is a string, and under the envelope's own timestamp
        // rather than the one that was sent; a failed decryption leaves data null.
        if (envelope.contains("data") && envelope["data"].is_string()) {
            const QString answerTime = QString::fromStdString(envelope.value("timestamp", std::string()));
            if (auto plain =
                    FakeService::decrypt(QByteArray::fromStdString(envelope["data"].get<std::string>()), answerTime))
                answer.data = Json::parse(plain->toStdString(), nullptr, false);
        }
        return answer;
    }

    // sendCustomRequest takes any verb, so the same helper can send the POST that the upload
    // address must refuse.
    PutResult put(const QString &url, const QMap<QByteArray, QByteArray> &headers, const QByteArray &body,
                  const QByteArray &method = "PUT")
    {
        QNetworkRequest request{QUrl(url)};
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.setRawHeader(it.key(), it.value());
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
        PutResult result;
        if (!waitUntil([&reply] { return reply->isFinished(); }))
            return result;
        // Reads the HTTP status attribute, not the network error, so refusals such as 403 or 413
        // come back as their numbers.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        return result;
    }

    // Rebuilds the grant's header object as raw header pairs, so a test can send them as given or
    // alter one before the PUT.
    static QMap<QByteArray, QByteArray> headersOf(const Json &grant)
    {
        QMap<QByteArray, QByteArray> headers;
        const Json named = grant.value("headers", Json::object());
        for (const auto &[name, value] : named.items())
            headers.insert(QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>()));
        return headers;
    }

    static QString urlOf(const Json &grant) { return QString::fromStdString(grant.value("uploadUrl", std::string())); }
    static std::string tokenOf(const Json &grant) { return grant.value("uploadToken", std::string()); }

    // A picture granted and sent for `token`: its upload token.
    std::string uploaded(const QByteArray &token = "alice")
    {
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value; a failed grant still fails the test.
        const Answer grant = call(FakeRefunds::kImageGrantPath, Json{{"filename", "photo.jpg"}}, token);
        EXPECT_EQ(grant.code, 0) << grant.message.toStdString();
        // A 64-byte body, well under the default kMaxFileSize, so this PUT completes the grant and
        // its token becomes attachable.
        EXPECT_EQ(put(urlOf(grant.data), headersOf(grant.data), QByteArray(64, 'x')).status, 200);
        return tokenOf(grant.data);
    }

    static Json application(const std::string &orderId)
    {
        // A body that passes every check of creation: non-empty reason and description and
        // confirmed as the boolean true; tests change one key at a time to provoke each refusal.
        return Json{{"orderId", orderId}, {"reason", "产品故障"}, {"desc", "加速后仍然卡顿"}, {"confirmed", true}};
    }

    static FakeRefunds::Order order(const char *id, double amount = 25.0)
    {
        // Every order shares one name and pay time; only the id and amount vary between tests.
        return FakeRefunds::Order{QString::fromLatin1(id), QStringLiteral("月卡"), amount,
                                  QStringLiteral("2023-11-10T09:30:00+08:00")};
    }

    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scopedClock{clock};
    FakeService service;
    FakeRefunds refunds{service};
    // The order source's data, by login token; tests fill it after construction because the source
    // reads it on every request.
    std::map<QString, std::vector<FakeRefunds::Order>> orders;
    QNetworkAccessManager network;
    bool started = false;
};

TEST(FakeRefunds, EligibilityFollowsTheOrdersAndTheRequestUnderReview)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    // Calls the orders path under the given login token with an empty body.
    const auto eligibility = [&bench](const QByteArray &token) {
        return bench.call(FakeRefunds::kOrdersPath, Json::object(), token);
    };

    // With no orders, canApply is false, a reason is given and pendingRequestId is 0.
    const Answer none = eligibility("alice");
    ASSERT_EQ(none.code, 0);
    EXPECT_EQ(none.data, (Json{{"canApply", false},
                               {"unavailableReason", "暂无可申请退款的订单"},
                               {"pendingRequestId", 0},
                               {"list", Json::array()}}));

    // bob's order must never show up in alice's list.
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1", 25.0), Bench::order("VR2", 29.9)};
    bench.orders[QStringLiteral("bob")] = {Bench::order("VR9")};
    const Answer two = eligibility("alice");
    EXPECT_EQ(two.data.value("canApply", false), true);
    // When the token can apply, unavailableReason is present as an empty string; the default "?"
    // would show if the key were missing.
    EXPECT_EQ(two.data.value("unavailableReason", std::string("?")), "");
    EXPECT_EQ(two.data.value("pendingRequestId", qint64(-1)), 0);
    ASSERT_EQ(two.data["list"].size(), 2u);
    // Index 1 checks that the orders keep the source's order and that each entry carries exactly
    // these four fields.
    EXPECT_EQ(two.data["list"][1], (Json{{"orderId", "VR2"},
                                         {"skuShowName", "月卡"},
                                         {"payAmount", 29.9},
                                         {"payTime", "2023-11-10T09:30:00+08:00"}}));

    const Answer created = bench.call(FakeRefunds::kCreatePath, Bench::application("VR1"));
    ASSERT_EQ(created.code, 0) << created.message.toStdString();
    const qint64 id = created.data.value("id", qint64(0));
    // A request under review both blocks a new application and is named by pendingRequestId.
    const Answer pending = eligibility("alice");
    EXPECT_EQ(pending.data.value("canApply", true), false);
    EXPECT_EQ(pending.data.value("unavailableReason", std::string()), "已有审核中的退款申请");
    EXPECT_EQ(pending.data.value("pendingRequestId", qint64(0)), id);
    ASSERT_EQ(pending.data["list"].size(), 1u) << "the order under review is left out";
    EXPECT_EQ(pending.data["list"][0].value("orderId", std::string()), "VR2");
    // bob has no request, so alice's pending one does not block him.
    EXPECT_EQ(eligibility("bob").data.value("canApply", false), true) << "another login's requests are its own";

    ASSERT_TRUE(bench.refunds.decide(id, Status::Rejected, QStringLiteral("不符合退款条件")));
    const Answer decided = eligibility("alice");
    EXPECT_EQ(decided.data.value("canApply", false), true);
    EXPECT_EQ(decided.data.value("pendingRequestId", qint64(-1)), 0);
    // After rejection, nothing is under review, so canApply is true again, but VR1 still has a
    // request and stays out of the list.
    ASSERT_EQ(decided.data["list"].size(), 1u) << "an order with a request is not offered again";
    EXPECT_EQ(decided.data["list"][0].value("orderId", std::string()), "VR2");
}

TEST(FakeRefunds, RecordsComeInPagesNewestFirstAndSurviveARestore)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    // Saved requests in the form state() uses: createTime in seconds since the epoch, status as
    // its list word.
    Json saved = Json::array();
    for (qint64 id = 1; id <= 25; ++id) {
        saved.push_back(Json{{"id", id},
                             {"token", "alice"},
                             {"orderId", "VR" + std::to_string(id)},
                             {"skuShowName", "月卡"},
                             {"payAmount", 25},
                             {"reason", "其他原因"},
                             {"desc", "不需要了"},
                             {"attachments", Json::array()},
                             {"createTime", 1'700'000'000 + id},
                             {"status", id == 3 ? "approved" : "rejected"},
                             {"reviewReply", "已处理"}});
    }
    // A record with most fields missing; restoring must still accept it, giving a pending request
    // of bob's.
    saved.push_back(Json{{"id", 26}, {"token", "bob"}, {"orderId", "VR26"}, {"status", "pending"}});
    // next 27 makes the following creation take id 27, as checked below.
    bench.refunds.restoreState(Json{{"next", 27}, {"requests", saved}});

    struct Case {
        qint64 page;
        qint64 pageSize;
        std::size_t count;
        qint64 firstId;
    };
    // 25 requests newest first: page 1 of 10 starts at id 25, page 2 at 15, page 3 holds ids 5 to
    // 1 (five entries), and page 4 is empty; the last case's page times size is far beyond 64
    // bits, yet the answer must still be an empty page.
    for (const Case &c : {Case{1, 10, 10, 25}, Case{2, 10, 10, 15}, Case{3, 10, 5, 5}, Case{4, 10, 0, 0},
                          Case{1, 100, 25, 25}, Case{4'000'000'000'000'000'000, 4'000'000'000'000'000'000, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " of " << c.pageSize);
        const Answer page = bench.call(FakeRefunds::kListPath, Json{{"page", c.page}, {"pageSize", c.pageSize}});
        ASSERT_EQ(page.code, 0) << page.message.toStdString();
        // total counts all of alice's requests whatever the page; bob's request 26 is not
        // included.
        EXPECT_EQ(page.data.value("total", qint64(0)), 25);
        ASSERT_EQ(page.data["list"].size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(page.data["list"][0].value("id", qint64(0)), c.firstId);
        }
    }
    const Answer third = bench.call(FakeRefunds::kListPath, Json{{"page", 3}, {"pageSize", 10}});
    ASSERT_EQ(third.data["list"].size(), 5u);
    // Page 3 holds ids 5, 4, 3, 2, 1, so index 2 is id 3; its createTime 1700000003 is 2023-11-14
    // 22:13:23 UTC, shown at UTC+8 as the next day's 06:13:23; token, desc and attachments are not
    // part of a list entry.
    EXPECT_EQ(third.data["list"][2], (Json{{"id", 3},
                                           {"skuShowName", "月卡"},
                                           {"payAmount", 25},
                                           {"reason", "其他原因"},
                                           {"createTime", "2023-11-15T06:13:23+08:00"},
                                           {"orderId", "VR3"},
                                           {"status", "approved"},
                                           {"reviewReply", "已处理"}}));

    // Refused with kBadRequest: a page or size of zero, a page given as text, and a missing page.
    for (const Json &bad : {Json{{"page", 0}, {"pageSize", 10}}, Json{{"page", 1}, {"pageSize", 0}},
                            Json{{"page", "1"}, {"pageSize", 10}}, Json{{"pageSize", 10}}}) {
        EXPECT_EQ(bench.call(FakeRefunds::kListPath, bad).code, FakeRefunds::kBadRequest) << bad.dump();
    }
    const Answer bobs = bench.call(FakeRefunds::kListPath, Json{{"page", 1}, {"pageSize", 10}}, "bob");
    EXPECT_EQ(bobs.data.value("total", qint64(0)), 1);
    ASSERT_EQ(bobs.data["list"].size(), 1u);
    EXPECT_EQ(bobs.data["list"][0].value("status", std::string()), "pending");
    // A pending request's list entry has no reviewReply key at all, not an empty one.
    EXPECT_FALSE(bobs.data["list"][0].contains("reviewReply")) << "no reply while under review";

    // A new request takes the next id after the restored ones.
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR99")};
    // VR99 has no request, and alice has none under review since all her restored ones are
    // decided, so creation succeeds.
    EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, Bench::application("VR99")).data.value("id", qint64(0)), 27);

    // What state() holds reads back the same in a fresh fake.
    FakeService other;
    // A second service that is never started; restoreState and state() do not need a running
    // service.
    FakeRefunds restored(other);
    restored.restoreState(bench.refunds.state());
    // A round trip through state() and restoreState() must be lossless, including request 26's
    // filled-in defaults.
    EXPECT_EQ(restored.state(), bench.refunds.state());
    ASSERT_TRUE(restored.request(26).has_value());
    EXPECT_EQ(restored.request(26)->status, Status::Pending);
}

TEST(FakeRefunds, DetailsTellTheDecisionAndWhetherANewApplicationIsOpen)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1"), Bench::order("VR2")};
    // Records each observer call as (id, status) to show which events are reported, and in what
    // order.
    std::vector<std::pair<qint64, Status>> told;
    bench.refunds.setRequestObserver(
        [&told](const FakeRefunds::Request &request) { told.emplace_back(request.id, request.status); });

    const Answer created = bench.call(FakeRefunds::kCreatePath, Bench::application("VR1"));
    ASSERT_EQ(created.code, 0) << created.message.toStdString();
    const qint64 id = created.data.value("id", qint64(0));
    // The ManualClock's starting time is 1700000000 seconds, which is 06:13:20 at UTC+8 on the day
    // after.
    EXPECT_GT(id, 0);
    // The manual clock stands at 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(
        created.data,
        (Json{{"status", "reviewing"}, {"id", id}, {"createTime", "2023-11-15T06:13:20+08:00"}, {"canApply", false}}));
    const auto info = [&bench](qint64 requestId, const QByteArray &token = "alice") {
        return bench.call(FakeRefunds::kInfoPath, Json{{"id", requestId}}, token);
    };
    // info returns the same detail as the creation answer.
    EXPECT_EQ(info(id).data, created.data);

    ASSERT_TRUE(bench.refunds.decide(id, Status::Approved, QStringLiteral("退款将原路退回")));
    // A second decision and a decision on an unknown id both return false and must not notify the
    // observer.
    EXPECT_FALSE(bench.refunds.decide(id, Status::Rejected, QString())) << "decided once";
    EXPECT_FALSE(bench.refunds.decide(id + 100, Status::Rejected, QString()));
    const Answer approved = info(id);
    EXPECT_EQ(approved.data.value("status", std::string()), "approved");
    EXPECT_EQ(approved.data.value("reviewReply", std::string()), "退款将原路退回");
    EXPECT_EQ(approved.data.value("canApply", false), true) << "VR2 is left";
    // The observer heard exactly the creation and the one successful decision; the two refused
    // decide calls added nothing.
    EXPECT_EQ(told, (std::vector<std::pair<qint64, Status>>{{id, Status::Pending}, {id, Status::Approved}}));

    // VR1 now has a request, so removing VR2 from the source leaves no eligible order and the
    // detail's canApply turns false.
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1")};
    EXPECT_EQ(info(id).data.value("canApply", true), false) << "no order left";

    // The right id under another token, and an id never given, answer the same code and message.
    for (const auto &[requestId, token] : std::vector<std::pair<qint64, QByteArray>>{{id, "bob"}, {id + 1, "alice"}}) {
        const Answer missing = info(requestId, token);
        EXPECT_EQ(missing.code, FakeRefunds::kUnknownRequest);
        EXPECT_EQ(missing.message, QStringLiteral("退款申请不存在"));
    }
    ASSERT_EQ(bench.refunds.requests(QStringLiteral("alice")).size(), 1u);
    EXPECT_EQ(bench.refunds.requests(QStringLiteral("alice"))[0].desc, QStringLiteral("加速后仍然卡顿"));
}

TEST(FakeRefunds, CreationRefusesWhatTheServiceRefuses)
{
    using Body = std::function<Json(Bench &)>;
    // Builds the valid application with one key replaced; key and value are copied into the
    // lambda, so it is safe to run later in the loop.
    const auto with = [](const char *key, Json value) -> Body {
        return [key, value](Bench &) {
            Json body = Bench::application("VR1");
            body[key] = value;
            return body;
        };
    };
    // The attachment tokens are made only once a case's Bench exists, since grants and uploads
    // need a running service.
    const auto attaching = [](std::function<Json(Bench &)> tokens) -> Body {
        return [tokens](Bench &bench) {
            Json body = Bench::application("VR1");
            body["attachments"] = tokens(bench);
            return body;
        };
    };
    struct Case {
        const char *name;
        Body body;
        qint64 code;
    };
    // Each case is expected to fail on exactly one check; the rest of the body stays valid.
    const std::vector<Case> cases = {
        {"an order it does not offer", with("orderId", "VR404"), FakeRefunds::kOrderNotEligible},
        {"another login's order", with("orderId", "VR9"), FakeRefunds::kOrderNotEligible},
        {"an order id as a number", with("orderId", 1), FakeRefunds::kOrderNotEligible},
        {"an empty reason", with("reason", ""), FakeRefunds::kMissingReason},
        {"no reason",
         [](Bench &) {
             // The reason key is absent, not empty; it gets the same code as an empty reason.
             return Json{{"orderId", "VR1"}, {"desc", "卡顿"}, {"confirmed", true}};
         },
         FakeRefunds::kMissingReason},
        {"a blank description", with("desc", " \n "), FakeRefunds::kMissingDescription},
        {"confirmed as text", with("confirmed", "true"), FakeRefunds::kNotConfirmed},
        {"confirmed as 1", with("confirmed", 1), FakeRefunds::kNotConfirmed},
        {"not confirmed", with("confirmed", false), FakeRefunds::kNotConfirmed},
        {"six attachments", attaching([](Bench &bench) {
             // Six uploads that each work on their own, so the count alone causes the refusal.
             Json tokens = Json::array();
             for (int i = 0; i < 6; ++i)
                 tokens.push_back(bench.uploaded());
             return tokens;
         }),
         FakeRefunds::kTooManyAttachments},
        {"an unknown upload token", attaching([](Bench &) { return Json::array({"nothing"}); }),
         FakeRefunds::kBadAttachment},
        {"a grant whose file never arrived", attaching([](Bench &bench) {
             // The grant is given but no PUT is sent, so its upload token never becomes usable.
             const Answer grant = bench.call(FakeRefunds::kImageGrantPath, Json{{"filename", "a.png"}});
             return Json::array({Bench::tokenOf(grant.data)});
         }),
         FakeRefunds::kBadAttachment},
        {"another login's upload", attaching([](Bench &bench) { return Json::array({bench.uploaded("bob")}); }),
         FakeRefunds::kBadAttachment},
        {"one upload twice", attaching([](Bench &bench) {
             // The same valid token twice: after the first one is used, the second counts as one a
             // request already uses.
             const std::string token = bench.uploaded();
             return Json::array({token, token});
         }),
         FakeRefunds::kBadAttachment},
        {"attachments not a list", with("attachments", "t"), FakeRefunds::kBadAttachment},
        {"a request under review",
         [](Bench &bench) {
             // Runs inside c.body(bench), before the call below, so VR2's request (id 1) is under
             // review when VR1 is applied for.
             EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, Bench::application("VR2")).code, 0);
             return Bench::application("VR1");
         },
         FakeRefunds::kPendingRequest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Bench per case, so no upload or request carries over from one case to the next.
        Bench bench;
        ASSERT_TRUE(bench.started);
        bench.orders[QStringLiteral("alice")] = {Bench::order("VR1"), Bench::order("VR2")};
        bench.orders[QStringLiteral("bob")] = {Bench::order("VR9")};
        const Answer refused = bench.call(FakeRefunds::kCreatePath, c.body(bench));
        EXPECT_EQ(refused.code, c.code) << refused.message.toStdString();
        EXPECT_FALSE(refused.message.isEmpty());
        // request(1) exists only in the pending case, where it is VR2's earlier request; every
        // refused creation must leave no request behind.
        EXPECT_EQ(bench.refunds.request(1).has_value(), c.code == FakeRefunds::kPendingRequest) << "nothing is created";
    }

    // Five uploads go through, in order; a token once used is refused after.
    Bench bench;
    ASSERT_TRUE(bench.started);
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1"), Bench::order("VR2")};
    // Exactly kMaxAttachments valid uploads, the most that creation accepts.
    Json body = Bench::application("VR1");
    body["attachments"] = Json::array();
    for (int i = 0; i < FakeRefunds::kMaxAttachments; ++i)
        body["attachments"].push_back(bench.uploaded());
    const Answer created = bench.call(FakeRefunds::kCreatePath, body);
    ASSERT_EQ(created.code, 0) << created.message.toStdString();
    const std::optional<FakeRefunds::Request> request = bench.refunds.request(created.data.value("id", qint64(0)));
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(request->attachments.size(), 5u);
    EXPECT_EQ(request->attachments[4].toStdString(), body["attachments"][4].get<std::string>());
    // The rejection ends the review, so the application below fails only because its token is
    // already attached.
    ASSERT_TRUE(bench.refunds.decide(request->id, Status::Rejected, QStringLiteral("材料不足")));
    Json again = Bench::application("VR2");
    again["attachments"] = Json::array({body["attachments"][0]});
    EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, again).code, FakeRefunds::kBadAttachment);
}

TEST(FakeRefunds, AGrantLeadsToAPutWhoseTokenTheApplicationCarries)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1")};

    // An upper-case extension, a space and non-ASCII text in the name must still be accepted as a
    // picture.
    const Answer grant = bench.call(FakeRefunds::kImageGrantPath, Json{{"filename", "证据 1.PNG"}});
    ASSERT_EQ(grant.code, 0) << grant.message.toStdString();
    EXPECT_EQ(grant.data.value("method", std::string()), "PUT");
    // expiresAt is the clock's start, 1700000000, plus 600, which gives 1700000600.
    EXPECT_EQ(grant.data.value("expiresAt", qint64(0)), 1'700'000'000 + FakeRefunds::kGrantSeconds);
    EXPECT_EQ(grant.data.value("maxFileSize", qint64(0)), 20971520);
    const QUrl url(Bench::urlOf(grant.data));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.scheme() + QStringLiteral("://") + url.authority(), bench.service.origin());
    EXPECT_TRUE(url.path().startsWith(FakeRefunds::kUploadPrefix));
    // The upload id after the prefix is longer than 16 characters.
    EXPECT_GT(url.path().size(), FakeRefunds::kUploadPrefix.size() + 16);
    // The file name travels in the query, percent-encoded.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("name=%E8%AF%81%E6%8D%AE%201.PNG"));
    const QMap<QByteArray, QByteArray> headers = Bench::headersOf(grant.data);
    // The grant names exactly one header: the signature.
    ASSERT_EQ(headers.keys(), QList<QByteArray>{FakeRefunds::kSignatureHeader});
    EXPECT_GE(headers.first().size(), 32);
    EXPECT_GE(Bench::tokenOf(grant.data).size(), 32u);
    // Another grant is another address, signature and token.
    const Answer second = bench.call(FakeRefunds::kVideoGrantPath, Json{{"filename", "clip.mp4"}});
    ASSERT_EQ(second.code, 0);
    EXPECT_NE(Bench::urlOf(second.data), Bench::urlOf(grant.data));
    EXPECT_NE(Bench::headersOf(second.data), headers);
    EXPECT_NE(Bench::tokenOf(second.data), Bench::tokenOf(grant.data));

    // A 1000-byte body is within the default limit and is sent with the grant's own headers.
    const PutResult stored = bench.put(url.toString(), headers, QByteArray(1000, 'p'));
    EXPECT_EQ(stored.status, 200);
    EXPECT_TRUE(stored.body.isEmpty());
    // Only the PUT's path, headers and size are recorded, never its body.
    ASSERT_EQ(bench.refunds.uploads().size(), 1u);
    EXPECT_EQ(bench.refunds.uploads()[0].path, url.path());
    EXPECT_EQ(bench.refunds.uploads()[0].size, 1000);
    EXPECT_EQ(bench.refunds.uploads()[0].headers.value(FakeRefunds::kSignatureHeader), headers.first());

    Json body = Bench::application("VR1");
    body["attachments"] = Json::array({Bench::tokenOf(grant.data)});
    const Answer created = bench.call(FakeRefunds::kCreatePath, body);
    EXPECT_EQ(created.code, 0) << created.message.toStdString();
}

TEST(FakeRefunds, GrantsOnlyNamedPicturesAndVideos)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    struct Case {
        const QString &path;
        const char *filename;
        qint64 code;
    };
    const QString &image = FakeRefunds::kImageGrantPath;
    const QString &video = FakeRefunds::kVideoGrantPath;
    // Extensions are matched without regard to case; a name made only of an extension, or one
    // whose last extension is not a media type, is refused.
    for (const Case &c :
         {Case{image, "a.jpg", 0}, Case{image, "b.JPEG", 0}, Case{image, "c.heif", 0}, Case{image, "d.svg", 0},
          Case{video, "e.MOV", 0}, Case{video, "f.flv", 0}, Case{video, "g.webm", 0},
          Case{image, "", FakeRefunds::kBadFileName}, Case{image, "  ", FakeRefunds::kBadFileName},
          Case{image, "clip.mp4", FakeRefunds::kUnsupportedFileType},
          Case{video, "photo.png", FakeRefunds::kUnsupportedFileType},
          Case{video, "old.m4v", FakeRefunds::kUnsupportedFileType},
          Case{image, "jpg", FakeRefunds::kUnsupportedFileType},
          Case{image, "photo.jpg.exe", FakeRefunds::kUnsupportedFileType}}) {
        SCOPED_TRACE(testing::Message() << c.path.toStdString() << " " << c.filename);
        const Answer answer = bench.call(c.path, Json{{"filename", c.filename}});
        EXPECT_EQ(answer.code, c.code) << answer.message.toStdString();
        // data is an object only on success; a refusal carries no grant.
        EXPECT_EQ(answer.data.is_object(), c.code == 0);
    }
    // A body with no filename key is refused like an empty name.
    EXPECT_EQ(bench.call(image, Json{{"name", "a.jpg"}}).code, FakeRefunds::kBadFileName);
}

TEST(FakeRefunds, APutIsRefusedWithoutItsSignatureTooLargeLateOrTwice)
{
    struct Case {
        const char *name;
        // Sends the grant's PUT (or PUTs) as the case has it: the status of the last.
        std::function<int(Bench &, const QString &url, QMap<QByteArray, QByteArray> headers)> send;
        int status;
        bool tokenUsable;
    };
    // Exactly the grant's size limit of 100 bytes, set below, so this body is allowed.
    const QByteArray file(100, 'f');
    const std::vector<Case> cases = {
        {"as granted", [&](Bench &b, const QString &url, auto headers) { return b.put(url, headers, file).status; },
         200, true},
        {"a wrong signature",
         [&](Bench &b, const QString &url, auto headers) {
             // A signature of the right form but not the grant's, refused with 403 like a missing
             // one.
             headers[FakeRefunds::kSignatureHeader] = "0123456789abcdef";
             return b.put(url, headers, file).status;
         },
         403, false},
        {"no signature", [&](Bench &b, const QString &url, auto) { return b.put(url, {}, file).status; }, 403, false},
        {"larger than the grant allows",
         [&](Bench &b, const QString &url, auto headers) { return b.put(url, headers, QByteArray(101, 'f')).status; },
         413, false},
        {"just before it expires",
         [&](Bench &b, const QString &url, auto headers) {
             // 599 seconds puts the clock one second before expiresAt, still accepted.
             b.clock.advance(std::chrono::seconds(FakeRefunds::kGrantSeconds - 1));
             return b.put(url, headers, file).status;
         },
         200, true},
        {"once expired",
         [&](Bench &b, const QString &url, auto headers) {
             // At exactly expiresAt the grant is already refused.
             b.clock.advance(std::chrono::seconds(FakeRefunds::kGrantSeconds));
             return b.put(url, headers, file).status;
         },
         403, false},
        {"a second time",
         [&](Bench &b, const QString &url, auto headers) {
             // The first PUT completes the grant; the repeat gets 403, but the token stays usable
             // because its file already arrived.
             EXPECT_EQ(b.put(url, headers, file).status, 200);
             return b.put(url, headers, file).status;
         },
         403, true},
        {"a POST", [&](Bench &b, const QString &url, auto headers) { return b.put(url, headers, file, "POST").status; },
         405, false},
        {"after a refused one",
         [&](Bench &b, const QString &url, auto headers) {
             // A refused PUT does not use up the grant, so the correct one after it still
             // completes it.
             EXPECT_EQ(b.put(url, headers, QByteArray(101, 'f')).status, 413);
             return b.put(url, headers, file).status;
         },
         200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        ASSERT_TRUE(bench.started);
        bench.orders[QStringLiteral("alice")] = {Bench::order("VR1")};
        // Set before the grant is asked for, since the limit applies only to grants given
        // afterwards.
        bench.refunds.setMaxFileSize(100);
        const Answer grant = bench.call(FakeRefunds::kImageGrantPath, Json{{"filename", "a.png"}});
        ASSERT_EQ(grant.code, 0);
        EXPECT_EQ(grant.data.value("maxFileSize", qint64(0)), 100);
        EXPECT_EQ(c.send(bench, Bench::urlOf(grant.data), Bench::headersOf(grant.data)), c.status);
        // Every request that reached the address is recorded with the fake's verdict, refused ones
        // and the POST included.
        EXPECT_EQ(bench.refunds.uploads().back().status, c.status);
        // The largest body any case sends is 101 bytes, and each recorded size must match a body
        // that was sent.
        for (const FakeRefunds::Upload &upload : bench.refunds.uploads())
            EXPECT_LE(upload.size, 101);
        Json body = Bench::application("VR1");
        body["attachments"] = Json::array({Bench::tokenOf(grant.data)});
        // Creation tells whether the grant was completed: only a completed upload token can be
        // attached.
        EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, body).code, c.tokenUsable ? 0 : FakeRefunds::kBadAttachment);
    }
}

// The test's own answers to a PUT go out in place of the fake's: a queued
// refusal leaves the grant open, a set one holds for every PUT until cleared.
TEST(FakeRefunds, PutAnswersAsTheTestSetsThem)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    bench.orders[QStringLiteral("alice")] = {Bench::order("VR1")};
    const Answer grant = bench.call(FakeRefunds::kImageGrantPath, Json{{"filename", "a.png"}});
    const QString url = Bench::urlOf(grant.data);
    const QMap<QByteArray, QByteArray> headers = Bench::headersOf(grant.data);

    // A bare 403 with a text body, standing in for the fake's own answer.
    FakeReply refusal;
    refusal.status = 403;
    refusal.contentType = "text/plain";
    // The queued answer is used before the set one, so the order of these two calls does not
    // change which answer comes first.
    bench.refunds.queuePut({refusal});
    bench.refunds.setPutReply(FakeReply::json("{}", 500));
    // The queued refusal answers the first PUT and is then used up.
    EXPECT_EQ(bench.put(url, headers, "abc").status, 403);
    // The set 500 answers every later PUT; a non-2xx answer leaves the upload incomplete even
    // though its checks pass.
    EXPECT_EQ(bench.put(url, headers, "abc").status, 500);
    Json body = Bench::application("VR1");
    body["attachments"] = Json::array({Bench::tokenOf(grant.data)});
    // Neither PUT completed the grant, so its token is still refused.
    EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, body).code, FakeRefunds::kBadAttachment);

    // With the set answer cleared and the queue empty, the fake's own verdict answers again.
    bench.refunds.setPutReply(std::nullopt);
    EXPECT_EQ(bench.put(url, headers, "abc").status, 200);
    // All three PUTs were recorded, including the two answered by the test's replies.
    EXPECT_EQ(bench.refunds.uploads().size(), 3u);
    // The grant was still open after the earlier refusals, so this PUT completed it and the token
    // is now accepted.
    EXPECT_EQ(bench.call(FakeRefunds::kCreatePath, body).code, 0);
}

} // namespace
