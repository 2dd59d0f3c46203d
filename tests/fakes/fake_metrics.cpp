/*
 * Serves the core's metrics endpoint and a plain download route on a FakeHttpsServer. Each metrics
 * request sends the oldest queued reply if there is one, else a body built from the current
 * counters. While holding, the reply's send is parked in a queue that releaseOne or releaseNewest
 * drains.
 */
#include "fakes/fake_metrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

FakeMetrics::FakeMetrics(FakeHttpsServer &server)
{
    // The counters are read when each request arrives, so a change to uplink or downlink affects
    // only later answers.
    server.on(kPath, [this](const FakeRequest &) {
        ++_requests;
        FakeReply reply;
        if (!_queued.empty()) {
            reply = std::move(_queued.front());
            _queued.pop_front();
        } else {
            reply = FakeReply::json(body(uplink, downlink));
        }
        // Holding decides at request time: a reply held here stays held after setHolding(false)
        // until it is released, and it counts as answered only when it is sent.
        if (_holding) {
            reply.defer = [this](std::function<void()> send) {
                _held.push_back([this, send] {
                    ++_answered;
                    send();
                });
            };
        } else {
            ++_answered;
        }
        return reply;
    });
}

void FakeMetrics::releaseOne()
{
    if (_held.empty())
        return;
    std::function<void()> send = std::move(_held.front());
    _held.pop_front();
    send();
}

// Sends the most recent held answer first, so a later request's answer can reach the client before
// an earlier one's.
void FakeMetrics::releaseNewest()
{
    if (_held.empty())
        return;
    std::function<void()> send = std::move(_held.back());
    _held.pop_back();
    send();
}

QByteArray FakeMetrics::body(std::optional<double> uplink, std::optional<double> downlink)
{
    QJsonObject proxy;
    if (uplink)
        proxy.insert(QStringLiteral("uplink"), *uplink);
    if (downlink)
        proxy.insert(QStringLiteral("downlink"), *downlink);
    const QJsonObject root{
        {QStringLiteral("cmdline"), QJsonArray{QStringLiteral("v2ray")}},
        {QStringLiteral("stats"),
         QJsonObject{{QStringLiteral("outbound"), QJsonObject{{QStringLiteral("proxy"), proxy}}}}},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void FakeMetrics::serveDownload(FakeHttpsServer &server, const QString &path, qint64 size)
{
    server.on(path, [size](const FakeRequest &) {
        FakeReply reply;
        reply.contentType = "application/octet-stream";
        // Every byte is 'v'; only the length matters to the client.
        reply.body = QByteArray(static_cast<qsizetype>(size), 'v');
        return reply;
    });
}
