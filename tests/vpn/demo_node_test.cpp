// The demo service's node: the client authenticates at it, and a proxy core
// run with the configuration it gives reaches a target through the node's
// own core; the node's core ends with the service. A boost's service calls
// run against the demo service: the connection creation gives a core
// configuration the proxy core accepts, and start, heartbeat and end answer.

#include "core/dependency_registry.h"
#include "demo_service.h"
#include "network/api_test_support.h"
#include "vpn/connection_factory.h"
#include "vpn/xray_auth_client.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Trusts `authorityFile` in this process until the scope ends.
class ScopedTrust {
public:
    // Copies the process-wide default TLS configuration before changing it, so the destructor can
    // restore exactly what other tests had; the new default applies to every socket set up
    // afterwards.
    explicit ScopedTrust(const QString &authorityFile) : _previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusted = _previous;
        // If the file holds no readable certificate, nothing is added and HTTPS requests to the
        // demo service would fail verification.
        trusted.addCaCertificates(QSslCertificate::fromPath(authorityFile));
        QSslConfiguration::setDefaultConfiguration(trusted);
    }
    // Restores the saved default whether the test passed, failed or skipped.
    ~ScopedTrust() { QSslConfiguration::setDefaultConfiguration(_previous); }

private:
    QSslConfiguration _previous;
};

// One connect attempt to loopback, waiting at most 200 ms; it is polled inside `waitUntil`, so a
// short wait keeps each poll cheap.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Listening on port 0 makes the system pick an unused port, which is freed when `probe` goes out
// of scope; 0 means listening failed. Another process may still take the port before v2ray binds
// it.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

TEST(DemoNode, ClientCoreReachesATargetThroughTheNode)
{
    ScopedMemoryStore store{false};
    ScopedFixedIdentity identity;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto service = std::make_unique<DemoService>(folder.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service->start(0, &error)) << error.toStdString();
    // Created after `start` succeeds, so the authority file it reads is the running service's and
    // the client's HTTPS call to the node is accepted.
    ScopedTrust trust(service->authorityFile());

    const Json node = service->nodeCandidate();
    ASSERT_TRUE(node.is_object());
    // A key missing from the node candidate gives empty text rather than stopping the test.
    auto text = [&](const char *key) { return QString::fromStdString(node.value(key, "")); };
    const QString base =
        QStringLiteral("https://") + text("address") + QLatin1Char(':') + text("requestPort") + QStringLiteral("/v2");
    XrayAuthClient client;
    auto answer = finishWithin(client.fetchConfig(base, node.value("directLine", 0), QStringLiteral("0"), text("port"),
                                                  text("requestSalt"), QStringLiteral("u1"), text("requestToken")));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->value("code", -1), 0);
    ASSERT_TRUE((*answer)["config"].is_object());

    // The authentication above is checked even where v2ray is absent; only the core part of the
    // test is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    ASSERT_TRUE(service->node()->coreRunning());
    const quint16 nodePort = static_cast<quint16>(text("port").toUInt());
    // The node's core may take a while to bind its port, so this polls for up to 10 s.
    ASSERT_TRUE(waitUntil([&] { return accepts(nodePort); }, 10000));

    // The client side: the node's configuration with its SOCKS inbound on a
    // free port.
    Json config = (*answer)["config"];
    const quint16 socksPort = freePort();
    ASSERT_NE(socksPort, 0);
    // The node's configuration is run on the same host, so its SOCKS inbound is moved to a free
    // port.
    config["inbounds"][0]["port"] = socksPort;
    const QString configPath = folder.filePath(QStringLiteral("client.json"));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    QProcess core;
    // Merged channels let `core.readAll()` in the failure message carry the core's error output
    // too.
    core.setProcessChannelMode(QProcess::MergedChannels);
    core.start(QStandardPaths::findExecutable(QStringLiteral("v2ray")), {QStringLiteral("-config"), configPath});
    ASSERT_TRUE(core.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return accepts(socksPort); }, 10000));

    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost, 0));
    // Drains every pending connection on each signal and greets each peer once.
    QObject::connect(&target, &QTcpServer::newConnection, &target, [&target] {
        while (QTcpSocket *peer = target.nextPendingConnection())
            peer->write("hello through the node");
    });
    QTcpSocket socket;
    // The request goes to the client core's SOCKS inbound, which forwards it through the node to
    // `target`.
    socket.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    socket.connectToHost(QStringLiteral("127.0.0.1"), target.serverPort());
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    EXPECT_TRUE(waitUntil([&] { return received == "hello through the node"; }, 15000)) << core.readAll().toStdString();

    core.terminate();
    core.waitForFinished(5000);

    // The node's core ends with the service.
    DemoNode *demoNode = service->node();
    // Stopping the node must end its core and close its port before the service itself is
    // destroyed.
    demoNode->stop();
    EXPECT_FALSE(demoNode->coreRunning());
    EXPECT_FALSE(accepts(nodePort));
    // Ends the service here, while `trust` and `folder` are still alive.
    service.reset();
}

// A guest with an id; the demo service hands out its token on the first
// refused request.
struct DemoGuest final : UserSession {
    // Empty until `applyInitData` receives a token; `isLogin` follows from it.
    QString currentToken;
    QString token() const override { return currentToken; }
    bool isLogin() const override { return !currentToken.isEmpty(); }
    std::optional<QString> currentUid() const override { return QStringLiteral("demo-user"); }
    qint64 selectModel() const override { return 2; }
    // Only an object with a string "token" replaces the current token; any other info leaves it as
    // it was.
    QCoro::Task<> applyInitData(std::optional<Json> info) override
    {
        if (info && info->is_object() && (*info)["token"].is_string())
            currentToken = QString::fromStdString((*info)["token"].get<std::string>());
        co_return;
    }
    QCoro::Task<> clearAllUserData() override { co_return; }
};

TEST(DemoService, BoostServiceCalls)
{
    ScopedMemoryStore store{false};
    ScopedFixedIdentity identity;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DemoService service(folder.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    ScopedTrust trust(service.authorityFile());
    TestDomains domains;
    domains.active = service.origin();
    // The registrations make the demo service's origin the active domain and `guest` the user
    // session for code that looks them up.
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    DemoGuest guest;
    ScopedRegistration<UserSession> guestScope{static_cast<UserSession *>(&guest)};

    XrayAuthClient auth;
    // The user lookup is fixed to `guest`; `nullptr` leaves the factory without network checks.
    ConnectionFactory vpn{auth, {Lookup<UserSession>::fixed(&guest), nullptr}};
    const CreateConnectResult created = runSync(vpn.createConnectNew(RouteInfo{.id = 101}));
    ASSERT_EQ(created.response.code, 0) << created.response.message.toStdString();
    const ConnectionInfoModel &connection = *created.response.data;
    EXPECT_EQ(connection.address(), QString::fromStdString(service.nodeCandidate().value("address", "")));
    EXPECT_EQ(connection.beatTime, DemoService::kBeatTimeSeconds);
    // An absent serial becomes empty text and fails the check below; the start, heartbeat and end
    // calls all use this serial.
    const QString serial = connection.serial.value_or(QString());
    EXPECT_FALSE(serial.isEmpty());

    EXPECT_EQ(runSync(vpn.startConnect(serial)), (BoostResponseModel{0, 0, std::nullopt}));
    EXPECT_EQ(runSync(vpn.pingConnect(serial)), (BoostResponseModel{0, 0, std::nullopt}));
    EXPECT_TRUE(runSync(vpn.endConnect(serial)));

    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    const QString path = folder.filePath(QStringLiteral("client.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(connection.configText().toUtf8());
    file.close();
    QProcess core;
    // `-test` only validates the configuration: exit code 0 and "Configuration OK" mean the proxy
    // core accepts it.
    core.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), path});
    ASSERT_TRUE(core.waitForFinished(30000));
    EXPECT_EQ(core.exitCode(), 0);
    EXPECT_TRUE(core.readAllStandardOutput().contains("Configuration OK"));
}

} // namespace
