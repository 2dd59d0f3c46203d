/*
 * Checks FakeHttpsServer against a real QNetworkAccessManager client: scripted answers and a 404
 * for unscripted paths, refusal of a client that trusts no CA, and deferred answers that go out
 * only while their client still waits. Each wait uses QTest::qWaitFor for up to 5 seconds, which
 * runs the event loop so client and server both make progress in the one thread.
 */
#include "fakes/fake_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The JSON content type set here is what the first test later finds recorded under the lowercased
// name.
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
    // The handler echoes the body into the JSON, so a body of "1" comes back as {"got":1}.
    server.on("/s/v1/ping", [](const FakeRequest &r) { return FakeReply::json("{\"got\":" + r.body + "}"); });

    QNetworkAccessManager nam;
    QNetworkReply *reply = post(nam, server.origin() + "/s/v1/ping", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("{\"got\":1}"));
    ASSERT_EQ(server.requestsTo("/s/v1/ping").size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "application/json");

    // No handler and no fallback cover this path, so handleRequest answers its default empty JSON
    // with 404.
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
    // An empty CA list drops the test certificate that the server's constructor trusted in this
    // process, so the handshake fails.
    QSslConfiguration strict = QSslConfiguration::defaultConfiguration();
    strict.setCaCertificates({});
    request.setSslConfiguration(strict);
    QNetworkReply *reply = nam.get(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    delete reply;
}

// A deferred answer is sent when the test says so; one whose client gave up
// meanwhile (a time limit, an abort) is dropped, as its connection is gone,
// and the server goes on answering.
TEST(FakeHttpsServer, ADeferredAnswerGoesOutOnlyWhileItsClientWaits)
{
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::function<void()>> waiting;
    server.on("/s/v1/slow", [&waiting](const FakeRequest &r) {
        FakeReply reply = FakeReply::json("{\"got\":" + r.body + "}");
        reply.defer = [&waiting](std::function<void()> send) { waiting.push_back(std::move(send)); };
        return reply;
    });
    server.on("/s/v1/ping", [](const FakeRequest &) { return FakeReply::json("{}"); });

    QNetworkAccessManager nam;
    QNetworkReply *answered = post(nam, server.origin() + "/s/v1/slow", "1");
    // Once a send has been stored, the handler has run but nothing has been written, so the client
    // is still waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.size() == 1; }, 5000));
    EXPECT_FALSE(answered->isFinished());
    waiting[0]();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered->isFinished(); }, 5000));
    EXPECT_EQ(answered->readAll(), QByteArray("{\"got\":1}"));

    // A separate manager means its abort and cleared connection cache close only this client's
    // connection, not the one `later` uses.
    QNetworkAccessManager leaving;
    QNetworkReply *abandoned = post(leaving, server.origin() + "/s/v1/slow", "2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.size() == 2; }, 5000));
    abandoned->abort();
    delete abandoned;
    leaving.clearConnectionCache();
    // Once the server has answered a later request, it has seen the first
    // client leave.
    QNetworkAccessManager later;
    QNetworkReply *ping = post(later, server.origin() + "/s/v1/ping", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ping->isFinished(); }, 5000));
    // This client is gone, so the send finds its connection null and writes nothing; the next
    // request shows the server still answers.
    waiting[1]();
    QNetworkReply *again = post(later, server.origin() + "/s/v1/ping", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->isFinished(); }, 5000));
    EXPECT_EQ(again->error(), QNetworkReply::NoError) << again->errorString().toStdString();
    // Both slow requests were recorded, although only one got an answer.
    EXPECT_EQ(server.requestsTo("/s/v1/slow").size(), 2u);
    delete answered;
    delete ping;
    delete again;
}

} // namespace
