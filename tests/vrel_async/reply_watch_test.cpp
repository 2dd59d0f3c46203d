/*
 * Checks two network helpers against a loopback HTTP server and a manual clock. A ReplyWatch over
 * a QNetworkReply must end the reply at its receive limit or on a cancelled token, must leave it
 * alone when the answer arrives, and must leave no timers on the clock. An OwnedNetworkManager's
 * manager must hang below the application and go away through a deferred delete, while a manager
 * made on another thread gets no parent. Each watch case builds a fresh server, manager, reply and
 * watch, starts the watch with a token, and waits on a coroutine that awaits the watch's
 * finished().
 */
#include "support/async_support.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/clock.h"
#include "vrel_async/network_manager.h"
#include "vrel_async/reply_watch.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using namespace vrel::async;

namespace {

// A plain HTTP server on loopback that reads requests and either answers 200
// or stays silent.
class LoopbackServer {
public:
    explicit LoopbackServer(bool answers)
    {
        // Port 0 lets the system pick a free port, and url() reads it back through serverPort(),
        // so the test asserts isListening before it uses url().
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this, answers] {
            QTcpSocket *socket = _server.nextPendingConnection();
            // The socket is the context object, so this handler goes away with the socket. The
            // request is drained; a silent server writes nothing, which leaves the reply open
            // until the watch or the caller ends it.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answers] {
                socket->readAll();
                if (answers)
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            });
        });
    }

    bool isListening() const { return _server.isListening(); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/p").arg(_server.serverPort())); }

private:
    QTcpServer _server;
};

// Takes the watch by shared_ptr, so the suspended coroutine frame keeps the watch alive while it
// waits.
QCoro::Task<> whenFinished(std::shared_ptr<ReplyWatch> watch)
{
    co_await watch->finished();
}

TEST(ReplyWatch, EndsTheReplyAtItsLimitOnCancelOrWithTheAnswer)
{
    enum class Trigger { answer, passLimit, cancel, callerAborts };
    struct Case {
        const char *name;
        ReplyWatch::Limits limits;
        Trigger trigger;
        // The time that passes after the request is sent without anything happening.
        std::chrono::milliseconds quiet;
        std::optional<TransportKind> abortedAs;
        QString timeoutMessage;
        QString cancelReason;
    };
    // The third duration, 5 s, is the limit that the first case's timeout message names as 5000
    // ms.
    const ReplyWatch::Limits limits{10s, 10s, 5s};
    const std::vector<Case> cases = {
        {"a silent answer ends at the receive limit",
         limits,
         Trigger::passLimit,
         4999ms,
         TransportKind::receiveTimeout,
         QStringLiteral("The answer was silent for longer than 5000 ms"),
         {}},
        {"an absent limit is no limit", {}, Trigger::callerAborts, 1h, std::nullopt, {}, {}},
        {"a cancelled token aborts as cancel",
         limits,
         Trigger::cancel,
         0ms,
         TransportKind::cancel,
         {},
         QStringLiteral("page closed")},
        {"an answer ends the watch", limits, Trigger::answer, 0ms, std::nullopt, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScopedClock use(clock);
        LoopbackServer server(c.trigger == Trigger::answer);
        ASSERT_TRUE(server.isListening());
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply *reply = network.get(QNetworkRequest(server.url()));
        QSignalSpy sent(reply, &QNetworkReply::requestSent);
        auto watch = std::make_shared<ReplyWatch>(reply, c.limits);
        CancelToken token;
        watch->start(token);
        Pending<void> waiter(whenFinished(watch));

        if (c.trigger != Trigger::answer) {
            // Waits in real time, up to 10 s, for the request to go out, so the manual clock only
            // advances once the request has been sent.
            ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() > 0; }, 10000));
            clock.advance(c.quiet);
            // Lets queued events run, so a watch that ended too early would already show as done
            // at the next check.
            QTest::qWait(20);
            EXPECT_FALSE(waiter.done());
            switch (c.trigger) {
            case Trigger::passLimit:
                // 4999 ms plus this 1 ms comes to exactly the 5000 ms limit, and only now is the
                // waiter expected to finish with receiveTimeout.
                clock.advance(1ms);
                break;
            case Trigger::cancel:
                token.cancel(QStringLiteral("page closed"));
                break;
            default:
                // Covers callerAborts: with empty limits the watch has not ended even after an
                // hour, so the test aborts the reply itself and expects no abortedAs.
                reply->abort();
                break;
            }
            // The waiter resumes from the event loop, not inside the reply's signal.
            EXPECT_FALSE(waiter.done());
        }
        ASSERT_TRUE(waitUntil([&] { return waiter.done(); }, 10000));
        EXPECT_EQ(watch->abortedAs(), c.abortedAs);
        EXPECT_EQ(watch->timeoutMessage(), c.timeoutMessage);
        EXPECT_EQ(watch->cancelReason(), c.cancelReason);
        // Only the answered case ends with NoError; every other path aborts the reply.
        EXPECT_EQ(reply->error() == QNetworkReply::NoError, c.trigger == Trigger::answer);
        // Every timer the watch set on the manual clock must be gone once it has finished.
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

} // namespace

namespace {

// A client's network manager belongs to the application while the client
// lives, so that it ends with the application at the latest; it goes later
// once its client goes first. Made on another thread, it stays its own.
TEST(OwnedNetworkManager, EndsWithItsClientOrWithTheApplication)
{
    // A QPointer turns null when its object is destroyed, so it observes the deletion without
    // owning the manager.
    QPointer<QNetworkAccessManager> network;
    {
        vrel::async::OwnedNetworkManager owned;
        network = owned.get();
        ASSERT_FALSE(network.isNull());
        ASSERT_NE(network->parent(), nullptr);
        EXPECT_EQ(network->parent()->parent(), QCoreApplication::instance());
    }
    EXPECT_FALSE(network.isNull()); // not inside a handler of one of its replies
    // The manager outlives its owner's scope until the DeferredDelete events are delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(network.isNull());

    // Starts non-null, so a nullptr afterwards shows the manager made on the other thread got no
    // parent; the unique_ptr then deletes it on that thread.
    QObject *parentElsewhere = QCoreApplication::instance();
    std::thread other([&parentElsewhere] {
        std::unique_ptr<QNetworkAccessManager> made(vrel::async::makeNetworkManager());
        parentElsewhere = made->parent();
    });
    other.join();
    EXPECT_EQ(parentElsewhere, nullptr);
}

} // namespace
