#pragma once

// FakeMetrics: the proxy core's local metrics endpoint (GET /debug/vars) on a
// plain HTTP server: {"stats": {"outbound": {"proxy": {"uplink": ...,
// "downlink": ...}}}} with the counters the test sets, or first the answers
// queued for it. While holding, answers wait until the test releases them.
//
// serveDownload(): a plain download of `size` bytes at `path`.

#include "fakes/fake_https_server.h"

#include <deque>
#include <functional>
#include <optional>

class FakeMetrics {
public:
    static inline const QString kPath = QStringLiteral("/debug/vars");

    explicit FakeMetrics(FakeHttpsServer &server);
    FakeMetrics(const FakeMetrics &) = delete;
    FakeMetrics &operator=(const FakeMetrics &) = delete;

    // The counters of the next answers; none leaves the member out.
    std::optional<double> uplink = 0;
    std::optional<double> downlink = 0;

    // Answers the next requests with these, in order, before the counters.
    void queue(FakeReply reply) { _queued.push_back(std::move(reply)); }
    void setHolding(bool holding) { _holding = holding; }
    int held() const { return static_cast<int>(_held.size()); }
    // Sends the oldest held answer.
    void releaseOne();
    // Sends the newest held answer.
    void releaseNewest();
    int requests() const { return _requests; }
    int answered() const { return _answered; }

    // The endpoint's body for these counters.
    static QByteArray body(std::optional<double> uplink, std::optional<double> downlink);

    static void serveDownload(FakeHttpsServer &server, const QString &path, qint64 size);

private:
    bool _holding = false;
    int _requests = 0;
    int _answered = 0;
    std::deque<FakeReply> _queued;
    std::deque<std::function<void()>> _held;
};
