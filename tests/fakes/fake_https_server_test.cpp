#include "fakes/fake_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QNetworkReply *post(QNetworkAccessManager &nam, const QString &url, const QByteArray &body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return nam.post(request, body);
}

TEST(FakeHttpsServer, AnswersScriptedPathsOverValidatedTls)
{
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    server.on("/s/v1/ping", [](const FakeRequest &r) { return FakeReply::json("{\"got\":" + r.body + "}"); });

    QNetworkAccessManager nam;
    QNetworkReply *reply = post(nam, server.origin() + "/s/v1/ping", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("{\"got\":1}"));
    ASSERT_EQ(server.requestsTo("/s/v1/ping").size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "application/json");

    QNetworkReply *missing = post(nam, server.origin() + "/nothing", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing->isFinished(); }, 5000));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    delete reply;
    delete missing;
}

TEST(FakeHttpsServer, UntrustedClientsAreRefused)
{
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(server.origin() + "/x")};
    QSslConfiguration strict = QSslConfiguration::defaultConfiguration();
    strict.setCaCertificates({});
    request.setSslConfiguration(strict);
    QNetworkReply *reply = nam.get(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    delete reply;
}

} // namespace
