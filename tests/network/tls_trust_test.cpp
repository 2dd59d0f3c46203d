// The setting "tls.extraCaFile": every kind of TLS connection the client makes
// trusts the named authorities in addition to what it trusted before, and
// nothing more without the setting or with a file that gives no certificate.

#include "api_test_support.h"
#include "fakes/fake_https_server.h"
#include "fakes/test_tls.h"
#include "fakes/tls_identity.h"
#include "my_http_client/my_http_client.h"
#include "network/http_client.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "utils/tls_trust.h"
#include "widgets/media/media_support.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The process's TLS trust and settings as they were, put back at the end.
class TrustFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later path in the fixture (settings file, authority file, picture cache) sits
        // under this directory, so nothing else in SetUp or the cases can work if it is invalid.
        ASSERT_TRUE(dir.isValid());
        // The "other" authority's files are written to the "other" subfolder, where
        // authorityFile() later points the setting.
        ASSERT_TRUE(other.save(dir.filePath(QStringLiteral("other")))) << "authority files";
        // The server presents a certificate signed by the "other" authority, which the process
        // does not trust yet, so a request to it succeeds only once that authority is installed.
        ASSERT_TRUE(server.start());
        server.on(QStringLiteral("/ping"),
                  [](const FakeRequest &) { return FakeReply::json(R"({"code":0,"message":"success"})"); });
    }
    // Shared process state is put back after every test: the default TLS configuration captured
    // when the fixture was built, and the settings read again from the application's own settings
    // file.
    void TearDown() override
    {
        // _trust was initialized when the fixture was constructed, before SetUp and before any
        // case added authorities.
        QSslConfiguration::setDefaultConfiguration(_trust);
        AppSettings::instance().load(AppSettings::settingsFilePath());
    }

    // Writes the given JSON as settings.json in the temporary directory and makes the AppSettings
    // singleton load it, so TlsTrust::install reads exactly the case's settings.
    void useSettings(const QByteArray &json)
    {
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        ASSERT_TRUE(writeTestSettings(path, nlohmann::ordered_json::parse(json.toStdString())));
        ASSERT_TRUE(AppSettings::instance().load(path));
    }

    // The file that other.save wrote for the authority's certificate; it is the only path whose
    // cases expect the extra authority to be trusted.
    QString authorityFile() const { return dir.filePath(QStringLiteral("other/") + TlsIdentity::kAuthorityFile); }

    QTemporaryDir dir;
    // An authority this process does not trust, and a server with its certificate.
    TlsIdentity other = TlsIdentity::make(QStringLiteral("Other Test Authority"), 1);
    // Declared after `other`, so `other` is fully built by the time the server is initialized from
    // it; putting this member first would hand the server an unbuilt identity.
    FakeHttpsServer server{other};

private:
    // A member initializer runs before SetUp, so this holds the default configuration from before
    // the test touched it.
    QSslConfiguration _trust = QSslConfiguration::defaultConfiguration();
};

// One client kind: whether a GET or POST of `url` got its answer.
struct ClientKind {
    const char *name;
    // Sends one request synchronously and returns true only when that client reports success for
    // it.
    std::function<bool(const QString &url)> reaches;
};

// Waits at most 10000 ms for the reply to finish and counts it as reached only if it finished with
// NoError. The reply is deleted in every case, so the caller must not use it afterwards.
bool finishedWithoutError(QNetworkReply *reply)
{
    const bool done = waitUntil([reply] { return reply->isFinished(); }, 10000);
    const bool ok = done && reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

// Builds the three clients fresh on each call; the picture cache folder is captured by value.
std::vector<ClientKind> clientKinds(const QString &cacheFolder)
{
    return {
        {"API client (HttpClient)",
         [](const QString &url) {
             HttpRequest request;
             request.method = "GET";
             request.url = QUrl(url);
             HttpOutcome outcome = runSync(HttpClient::create()->send(std::move(request)));
             // Any alternative of the outcome other than an HttpResponse, a TLS failure included,
             // counts as not reached.
             return std::holds_alternative<HttpResponse>(outcome);
         }},
        {"usage-event package (MYHttpClient)",
         [](const QString &url) {
             MYHttpRequest request;
             request.path = url;
             // The body is an empty JSON object, and the full URL goes in `path`; both /ping
             // routes answer with code 0, which counts as reached.
             request.data = "{}";
             MYHttpResponse<Json> response = runSync(MYHttpClient::create()->post<Json>(std::move(request)));
             return response.code == 0;
         }},
        {"network pictures (the QML engine's manager)",
         [cacheFolder](const QString &url) {
             CachedNetworkFactory factory(cacheFolder);
             // The parent is null, so the unique_ptr owns the manager. The reply is deleted inside
             // finishedWithoutError before the manager goes out of scope.
             std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
             return finishedWithoutError(manager->get(QNetworkRequest(QUrl(url))));
         }},
    };
}

TEST_F(TrustFixture, ExtraAuthorityFileTrustedByEveryClientOnlyWhenReadable)
{
    // This file is never created, so reading it fails.
    const QString missing = dir.filePath(QStringLiteral("missing.pem"));
    const QString notPem = dir.filePath(QStringLiteral("not-pem.pem"));
    {
        // The inner scope closes the QFile, which flushes the bytes before install reads the file.
        QFile file(notPem);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    }
    struct Case {
        const char *name;
        QByteArray settings;
        bool trusted;
        QString errorLine; // empty: none
    };
    // An error line is checked by prefix and by suffix (see below), because the read-failure
    // reason that follows ": " is not fixed by the test.
    const Case cases[] = {
        {"without the setting", "{}", false, {}},
        {"with the authority's file", R"({"tls.extraCaFile": ")" + authorityFile().toUtf8() + R"("})", true, {}},
        {"a file that cannot be read", R"({"tls.extraCaFile": ")" + missing.toUtf8() + R"("})", false,
         QStringLiteral("[TlsTrust] tls.extraCaFile %1 cannot be read: ").arg(missing)},
        {"a file without a certificate", R"({"tls.extraCaFile": ")" + notPem.toUtf8() + R"("})", false,
         QStringLiteral("[TlsTrust] tls.extraCaFile %1 holds no PEM certificate; no extra authority is trusted")
             .arg(notPem)},
    };
    // The fakes' own authority stands for what the process trusted before.
    FakeHttpsServer trustedBefore;
    ASSERT_TRUE(trustedBefore.start());
    // Used in every case: its answer must keep arriving whether or not the extra authority is
    // added.
    trustedBefore.on(QStringLiteral("/ping"), [](const FakeRequest &) { return FakeReply::json(R"({"code":0})"); });
    // Captured once, so each case starts from the same trust, whatever the previous case
    // installed.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();

    for (const Case &c : cases) {
        // Without this reset, the authority added by the second case would stay trusted in the
        // third and fourth, and their reachability checks would pass for the wrong reason.
        QSslConfiguration::setDefaultConfiguration(before);
        useSettings(c.settings);
        // Created before install so that it records the one warning line install writes.
        LogCapture log;
        TlsTrust trust;
        // install returns how many authorities it added: 1 for the authority file, and 0 without
        // the setting, for a missing file or for a file with no certificate.
        const int added = trust.install(AppSettings::instance());
        EXPECT_EQ(added, c.trusted ? 1 : 0) << c.name;
        if (c.errorLine.isEmpty()) {
            EXPECT_TRUE(log.lines.isEmpty()) << c.name << ": " << log.lines.join('\n').toStdString();
        } else {
            // Exactly one line is expected; its prefix names the path and the problem, and its
            // suffix states that nothing extra is trusted.
            ASSERT_EQ(log.lines.size(), 1) << c.name;
            EXPECT_TRUE(log.lines[0].startsWith(c.errorLine)) << c.name << ": " << log.lines[0].toStdString();
            EXPECT_TRUE(log.lines[0].endsWith(QStringLiteral("; no extra authority is trusted"))) << c.name;
        }
        // Every client kind must reach the "other" server exactly when the case trusts the
        // authority, and must always reach trustedBefore, which shows the extra authority is added
        // to the earlier trust rather than replacing it.
        for (const ClientKind &client : clientKinds(dir.filePath(QStringLiteral("pictures")))) {
            EXPECT_EQ(client.reaches(server.origin() + QStringLiteral("/ping")), c.trusted)
                << c.name << ", " << client.name;
            EXPECT_TRUE(client.reaches(trustedBefore.origin() + QStringLiteral("/ping")))
                << c.name << ", " << client.name;
        }
        // The system's authorities stay trusted beside the extra one.
        const QList<QSslCertificate> roots = QSslConfiguration::defaultConfiguration().caCertificates();
        // When the authority is added, each system authority must still be in the default list.
        // Otherwise the list must equal the starting one exactly, so a failed install changes
        // nothing.
        if (c.trusted) {
            for (const QSslCertificate &system : QSslConfiguration::systemCaCertificates())
                ASSERT_TRUE(roots.contains(system)) << c.name;
        } else {
            EXPECT_EQ(roots, before.caCertificates()) << c.name;
        }
        // What the embedded browser may vouch for: this file's authorities only.
        const QList<QSslCertificate> recorded = trust.extraAuthorities();
        // Only the authority read from the file is recorded: one entry when trusted and none
        // otherwise, never the system or process roots.
        EXPECT_EQ(recorded, c.trusted ? QList<QSslCertificate>{other.authority} : QList<QSslCertificate>{}) << c.name;
    }
}

// A chain ends at an authority only through that authority's own signature;
// every other root (the process's, the system's) counts for nothing.
TEST(TlsTrustChains, OnlyTheGivenAuthoritiesAnchorAChain)
{
    const TlsIdentity &fakes = TestTls::instance().identity();
    // The process now trusts the fakes' authority, so the case with no authority named shows that
    // process trust does not anchor a chain.
    TestTls::instance().trustInThisProcess();
    const TlsIdentity other = TlsIdentity::make(QStringLiteral("Other Test Authority"), 1);
    const TlsIdentity expired = TlsIdentity::make(QStringLiteral("Expired Test Authority"), 0);
    const QString host = QStringLiteral("127.0.0.1");
    struct Case {
        const char *name;
        QList<QSslCertificate> chain;
        QString host;
        QList<QSslCertificate> authorities;
        bool accepted;
    };
    // A chain is accepted only when it is non-empty, the host is non-empty and matches the peer
    // certificate, the peer is a server certificate signed by one of the listed authorities, and
    // it has not expired. The third case puts the authority inside the chain and lists another
    // authority first, so neither order nor extra chain entries change the result.
    const Case cases[] = {
        {"its authority, by address", {fakes.server}, host, {fakes.authority}, true},
        {"its authority, by name", {fakes.server}, QStringLiteral("localhost"), {fakes.authority}, true},
        {"its authority among others", {fakes.server, fakes.authority}, host, {other.authority, fakes.authority}, true},
        {"no authority named, the process trusts it", {fakes.server}, host, {}, false},
        {"another authority", {fakes.server}, host, {other.authority}, false},
        {"another host", {fakes.server}, QStringLiteral("h5.vrel.test"), {fakes.authority}, false},
        {"another address", {fakes.server}, QStringLiteral("127.0.0.2"), {fakes.authority}, false},
        {"the authority's own certificate as the peer", {fakes.authority}, host, {fakes.authority}, false},
        {"expired", {expired.server}, host, {expired.authority}, false},
        {"no chain", {}, host, {fakes.authority}, false},
        {"no host", {fakes.server}, QString(), {fakes.authority}, false},
    };
    // chainEndsAtAuthority is called statically, with no TlsTrust object and no installed trust.
    for (const Case &c : cases)
        EXPECT_EQ(TlsTrust::chainEndsAtAuthority(c.chain, c.host, c.authorities), c.accepted) << c.name;
}

} // namespace
