// The emergency list: its text form, the origin rule and the fetch.

#include "domain_test_support.h"

#include "network/emergency_domains.h"

namespace {

using Groups = std::vector<ServiceDomainGroup>;

// Base64 text cut into 8-character pieces, each followed by CR, LF and a space, so the parser must
// skip white space inside base64. A 20-byte text gives 28 characters and pieces of 8, 8, 8 and 4.
QString base64Lines(const QByteArray &text)
{
    // Standard base64 folded into lines of 8 characters.
    const QByteArray encoded = text.toBase64();
    QString folded;
    for (qsizetype i = 0; i < encoded.size(); i += 8)
        folded += QString::fromLatin1(encoded.mid(i, 8)) + QStringLiteral("\r\n ");
    return folded;
}

TEST(EmergencyListText, Parses)
{
    // A U+FEFF byte-order mark, used both in front of the raw text and inside the base64 form, to
    // show it is dropped in either place.
    const QString bom = QString(QChar(0xFEFF));
    // The first api has spaces around it and a port; the expected groups show it trimmed with the
    // port kept.
    const QByteArray two = R"([{"api":" https://a.example:8443 ","h5":"https://h5a.example"},)"
                           R"({"api":"https://b.example","h5":"https://h5b.example"}])";
    const Groups expected = {{QStringLiteral("https://a.example:8443"), QStringLiteral("https://h5a.example")},
                             {QStringLiteral("https://b.example"), QStringLiteral("https://h5b.example")}};
    const Groups onlyB = {expected[1]};
    struct Case {
        const char *name;
        QString text;
        Groups groups;
        int skippedLines; // "跳过无效的服务组配置"
        int refusedLines; // origins that are not plain https origins
    };
    // Four elements are skipped as the wrong shape: the number, the string, the object without h5
    // and the object whose api is a number. Six are refused by the origin rule: plain http, a user
    // in the origin, a path, a query, an ftp h5 and an empty api, which shows h5 is checked as
    // well as api.
    const Case cases[] = {
        {"plain array", QString::fromUtf8(two), expected, 0, 0},
        {"byte-order mark and white space",
         bom + QStringLiteral("\n  ") + QString::fromUtf8(two) + QStringLiteral(" \n"), expected, 0, 0},
        {"base64 with line breaks", base64Lines(two), expected, 0, 0},
        {"base64 of a text with its own byte-order mark", base64Lines(bom.toUtf8() + " " + two), expected, 0, 0},
        {"duplicate api keeps the first h5",
         QString::fromUtf8(R"([{"api":"https://b.example","h5":"https://h5b.example"},)"
                           R"({"api":"https://b.example","h5":"https://other.example"}])"),
         onlyB, 0, 0},
        {"elements of another shape are skipped",
         QString::fromUtf8(R"([1,"x",{"api":"https://a.example"},{"api":2,"h5":"https://h"},)"
                           R"({"api":"https://b.example","h5":"https://h5b.example"}])"),
         onlyB, 4, 0},
        {"empty array", QStringLiteral("[]"), {}, 0, 0},
        {"hostile origins are dropped",
         QString::fromUtf8(R"([{"api":"http://plain.example","h5":"https://h"},)"
                           R"({"api":"https://user:pw@a.example","h5":"https://h"},)"
                           R"({"api":"https://a.example/api","h5":"https://h"},)"
                           R"({"api":"https://a.example?x=1","h5":"https://h"},)"
                           R"({"api":"https://a.example","h5":"ftp://h5.example"},)"
                           R"({"api":"","h5":""},)"
                           R"({"api":"https://b.example","h5":"https://h5b.example"}])"),
         onlyB, 0, 6},
    };
    // Each case gets its own LogCapture, so the two line counts belong to that case alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Groups groups;
        // A throw is turned into a test failure so the remaining cases still run.
        try {
            groups = EmergencyDomains::parse(c.text);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][CDN] 跳过无效的服务组配置")), c.skippedLines);
        EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][CDN] 跳过不安全的服务组配置：")), c.refusedLines);
    }
}

TEST(EmergencyListText, RefusesWhatIsNoArray)
{
    struct Case {
        const char *name;
        QString text;
        QString error;
    };
    const QString notArray = QStringLiteral("CDN 配置必须为数组");
    const QString notJson = QStringLiteral("CDN 配置不是有效的 JSON");
    // A group with api, h5 and 999 more keys, 1001 in all; it is base64-encoded below and must be
    // refused as not JSON.
    QByteArray manyKeys = R"([{"api":"https://a.example","h5":"https://h")";
    for (int i = 0; i < 999; ++i)
        manyKeys += ",\"k" + QByteArray::number(i) + "\":0";
    manyKeys += "}]";
    // Base64 of an object or a number decodes to valid JSON that is not an array, so it gets the
    // array message; the 100 000-deep nesting and the 1001-key object are both reported as not
    // JSON; HTML and blank text get the neither-nor message.
    const Case cases[] = {
        {"top-level object", QString::fromUtf8(R"({"api":"https://a.example","h5":"https://h"})"), notArray},
        {"base64 of an object", QString::fromLatin1(QByteArray(R"({"list":[]})").toBase64()), notArray},
        {"base64 of a number", QString::fromLatin1(QByteArray("42").toBase64()), notArray},
        {"broken JSON", QStringLiteral("[{\"api\":"), notJson},
        {"nested 100 000 deep", QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')), notJson},
        {"base64 of a group with 1001 keys", QString::fromLatin1(manyKeys.toBase64()), notJson},
        {"neither JSON nor base64", QStringLiteral("<html>moved</html>"),
         QStringLiteral("CDN 配置既不是 JSON 数组也不是其 base64 文本")},
        {"empty", QStringLiteral("  "), QStringLiteral("CDN 配置既不是 JSON 数组也不是其 base64 文本")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EmergencyDomains::parse(c.text);
            // Reached only when parse returned a value; any exception other than
            // EmergencyListError would escape the catch below.
            ADD_FAILURE() << "accepted";
        } catch (const EmergencyListError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
    }
}

TEST(ServiceDomainGroupRules, ParseAndOrigins)
{
    // tryParse trims api and accepts an empty h5, and "a" is accepted though it is no origin, so
    // shape and origin are checked separately.
    EXPECT_EQ(ServiceDomainGroup::tryParse(Json::parse(R"({"api":" a ","h5":""})")),
              (ServiceDomainGroup{QStringLiteral("a"), QString()}));
    // A missing h5 key or a non-object element gives no group.
    EXPECT_FALSE(ServiceDomainGroup::tryParse(Json::parse(R"({"api":"a"})")));
    EXPECT_FALSE(ServiceDomainGroup::tryParse(Json::parse(R"(["a","b"])")));

    struct Case {
        const char *origin;
        bool usable;
    };
    // Accepted: a host, an IPv4 address or a bracketed IPv6 address, with or without a port.
    // Refused: any path, even a lone slash, a user part, a fragment, an empty host, another
    // scheme, or no scheme at all.
    const Case cases[] = {
        {"https://api.example", true},      {"https://127.0.0.1:8443", true},
        {"https://[::1]:8443", true},       {"http://api.example", false},
        {"https://api.example/", false},    {"https://u@api.example", false},
        {"https://api.example#top", false}, {"https://", false},
        {"file:///etc/passwd", false},      {"api.example", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServiceDomainGroup::isHttpsOrigin(QString::fromLatin1(c.origin)), c.usable) << c.origin;
}

class EmergencyListFetch : public DomainTest {
protected:
    struct Fetched {
        std::optional<QString> text;
        QString error;
    };

    // Success leaves error empty; an EmergencyListError leaves text empty and keeps its message.
    static QCoro::Task<Fetched> fetch(QString location, qint64 epochMs)
    {
        Fetched out;
        try {
            out.text = co_await EmergencyDomains::fetch(location, epochMs);
        } catch (const EmergencyListError &e) {
            out.error = QString::fromUtf8(e.what());
        }
        co_return out;
    }
};

TEST_F(EmergencyListFetch, AnswersAndFailures)
{
    // A second server that would serve a valid list, used as the redirect target; its request list
    // being empty at the end shows the 302 was not followed.
    FakeHttpsServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.on(FakeEmergencyList::kPath, [](const FakeRequest &) { return FakeReply::json("[]"); });
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::optional<QString> text; // else the error
        QString error;
    };
    // A 204 and an empty 200 give the same no-text error, while 404 and 302 give a transport
    // failure; the 302 message also carries the status.
    const Case cases[] = {
        {"a text", [&] { list.setText("[1]"); }, QStringLiteral("[1]"), {}},
        {"204", [&] { list.setText("", 204); }, std::nullopt, QStringLiteral("CDN 未返回有效文本")},
        {"200 without a body", [&] { list.setText(""); }, std::nullopt, QStringLiteral("CDN 未返回有效文本")},
        {"404", [&] { list.setText("gone", 404); }, std::nullopt, QStringLiteral("TransportFailure [badResponse]")},
        {"a redirect is not followed", [&] { list.redirectTo(elsewhere.origin() + FakeEmergencyList::kPath); },
         std::nullopt, QStringLiteral("TransportFailure [badResponse] status 302")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the fake list between cases leaves only this case's request in fetches().
        list.clear();
        c.arrange();
        const Fetched fetched = waitFor(Pending(fetch(list.url(), 1'700'000'000'123)));
        EXPECT_EQ(fetched.text, c.text);
        EXPECT_TRUE(fetched.error.startsWith(c.error)) << fetched.error.toStdString();
        ASSERT_EQ(list.fetches().size(), 1u);
        const FakeRequest request = list.fetches()[0];
        EXPECT_EQ(request.method, "GET");
        // The epoch value passed to fetch shows up unchanged as the v query parameter.
        EXPECT_EQ(request.url.query(), QStringLiteral("v=1700000000123"));
        EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(EmergencyListFetch, GivesUpAfterSixSeconds)
{
    list.hold(true);
    Pending fetching(fetch(list.url(), 1));
    ASSERT_TRUE(waitUntil([&] { return list.fetches().size() == 1; }));
    // At 5999 ms of manual time, spinning the event loop still leaves the fetch pending; the one
    // extra millisecond reaches 6000 ms and fires the timeout.
    clock.advance(5999ms);
    spin(20);
    EXPECT_FALSE(fetching.done());
    clock.advance(1ms);
    const Fetched fetched = waitFor(fetching);
    EXPECT_FALSE(fetched.text);
    EXPECT_EQ(fetched.error, QStringLiteral("TimeoutException after 6000 ms: Future not completed"));
}

} // namespace
