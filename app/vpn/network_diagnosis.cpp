/*
 * Finds the public exit address by GETting IP-lookup services, both directly and through the
 * boost's local SOCKS5 inbound, and turns the two outcomes into a verdict text. Each check walks
 * the providers in order through firstSuccess. A direct check resolves the service's host first,
 * then calls fetch, which reads any HTTP answer as a JSON object with an "ip". The HTTP clients
 * live in a shared Clients object, made on first use. Each check coroutine holds its shared_ptr,
 * so a NetworkDiagnosis may be destroyed while a check runs. startDiagnose runs the direct check,
 * then the proxied one only while BoostControl reports connected, then result().
 */
#include "vpn/network_diagnosis.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "network/http_client.h"
#include "utils/app_settings.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QUrl>

#include <map>
#include <memory>
#include <tuple>

// The direct client is made once. The proxied clients are kept one per inbound port.
struct NetworkDiagnosis::Clients {
    std::shared_ptr<HttpClient> direct;
    std::map<quint16, std::shared_ptr<HttpClient>> proxied;

    std::shared_ptr<HttpClient> directClient();
    std::shared_ptr<HttpClient> proxyClient(quint16 port);
};

namespace {

using Json = nlohmann::ordered_json;
using Clients = std::shared_ptr<NetworkDiagnosis::Clients>;

const QString kNetworkDiagnosisTag = QStringLiteral("[NetworkDiagnosis] ");

HttpLimits stepLimits()
{
    // All three of HttpLimits' limits get the same kStepLimit.
    return HttpLimits{NetworkDiagnosis::kStepLimit, NetworkDiagnosis::kStepLimit, NetworkDiagnosis::kStepLimit};
}

// The host's first address; none when the lookup failed or ran past the limit.
QCoro::Task<std::optional<QString>> lookupHost(QString host)
{
    auto done = vrel::async::Completion<std::optional<QString>>::create();
    // The context object receives both the lookup's callback and the timer's. When this coroutine
    // frame ends, it is destroyed and takes both with it.
    auto context = std::make_shared<QObject>();
    const int id = QHostInfo::lookupHost(host, context.get(), [done](const QHostInfo &info) {
        // An error or an empty address list gives none; otherwise the first address, as text.
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            done->complete(std::nullopt);
        else
            done->complete(info.addresses().constFirst().toString());
    });
    // The lookup or the timer at kDnsLimit decides, whichever comes first. The timer also aborts
    // the lookup by its id.
    auto timer = vrel::async::Clock::instance().schedule(
        NetworkDiagnosis::kDnsLimit,
        [done, id] {
            QHostInfo::abortHostLookup(id);
            done->complete(std::nullopt);
        },
        context.get());
    std::optional<QString> address = co_await done->wait();
    timer->cancel();
    co_return address;
}

QString textOf(const std::optional<QString> &text)
{
    // "null" for an absent text, the same as toString prints for an absent raw.
    return text ? *text : QStringLiteral("null");
}

bool boostConnected()
{
    // Without a boost session there is no boost.
    BoostControl *boost = DependencyRegistry::instance().find<BoostControl>();
    return boost != nullptr && boost->isConnected();
}

} // namespace

QString IpCheckProvider::host() const
{
    return QUrl(url).host();
}

std::vector<IpCheckProvider> IpCheckProvider::configured()
{
    const AppSettings &settings = AppSettings::instance();
    // The first URL is always asked before the second.
    return {IpCheckProvider{settings.ipCheckFirstUrl()}, IpCheckProvider{settings.ipCheckSecondUrl()}};
}

NetResult NetResult::failure(QString error)
{
    // Everything but error keeps its default: success false, delayMs 0, and no ip, provider or
    // raw.
    NetResult result;
    result.error = std::move(error);
    return result;
}

QString NetResult::toString() const
{
    return QStringLiteral("NetResult=(success=") + Log::boolText(success) + QStringLiteral(", delayMs=") +
           QString::number(delayMs) + QStringLiteral(", ip=") + ip + QStringLiteral(", provider=") + textOf(provider) +
           QStringLiteral(", raw=") + (raw ? vrel::json::dump(*raw) : QStringLiteral("null")) +
           QStringLiteral("，error=") + textOf(error) + QStringLiteral(")");
}

std::shared_ptr<HttpClient> NetworkDiagnosis::Clients::directClient()
{
    // Made once with NoProxy, so the direct check ignores any application or system proxy.
    if (!direct) {
        direct = HttpClient::create(stepLimits());
        direct->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return direct;
}

std::shared_ptr<HttpClient> NetworkDiagnosis::Clients::proxyClient(quint16 port)
{
    // operator[] adds an empty slot for a new port, and the client is made on the first call for
    // that port.
    std::shared_ptr<HttpClient> &client = proxied[port];
    if (!client)
        client = HttpClient::create(stepLimits());
    // No authentication; the host name goes to the proxy unresolved.
    client->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port));
    return client;
}

namespace {

// GETs the provider's URL with `proxyPort`'s client (none: the direct one)
// and reads the answer; the stopwatch started at `startedMs`.
QCoro::Task<NetResult> fetch(Clients clients, IpCheckProvider provider, std::optional<quint16> proxyPort,
                             qint64 startedMs)
{
    // The port alone picks the client: with one, the proxied client for that port; without, the
    // direct one.
    std::shared_ptr<HttpClient> client = proxyPort ? clients->proxyClient(*proxyPort) : clients->directClient();
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(provider.url);
    request.headers.emplace_back("Connection", "keep-alive");
    HttpOutcome outcome = co_await client->send(std::move(request));

    // The status is not looked at: any answer is read.
    const HttpResponse *response = std::get_if<HttpResponse>(&outcome);
    // A failure without any response ends here with its text. A failure that carries a response is
    // read like a success.
    if (response == nullptr) {
        const HttpFailure &failure = std::get<HttpFailure>(outcome);
        if (!failure.response)
            co_return NetResult::failure(failure.toString());
        response = &*failure.response;
    }
    // An unparsable body or a non-object, such as an array, gives kNotObject.
    const std::optional<Json> body = vrel::json::parse(response->rawBody);
    if (!body || !body->is_object())
        co_return NetResult::failure(NetworkDiagnosis::kNotObject);
    QString ip;
    // A string "ip" is used as it is; other JSON is dumped, so 42 becomes "42". An absent or null
    // "ip" stays empty and gives kNoIp.
    if (auto it = body->find("ip"); it != body->end() && !it->is_null())
        ip = it->is_string() ? QString::fromStdString(it->get<std::string>()) : vrel::json::dump(*it);
    if (ip.isEmpty())
        co_return NetResult::failure(NetworkDiagnosis::kNoIp);

    NetResult found;
    found.success = true;
    // startedMs is taken before the direct check's DNS lookup, so its delay includes the
    // resolution time.
    found.delayMs = vrel::async::Clock::instance().monotonicMs() - startedMs;
    found.ip = ip;
    found.provider = provider.url;
    found.raw = *body;
    co_return found;
}

QCoro::Task<NetResult> checkDirectWithProvider(Clients clients, IpCheckProvider provider)
{
    const qint64 started = vrel::async::Clock::instance().monotonicMs();
    // The resolved address is only logged. The request still goes to the URL as configured.
    const std::optional<QString> address = co_await lookupHost(provider.host());
    if (!address) {
        const QString failure = QStringLiteral("Failed host lookup: ") + provider.host();
        Log::e(kNetworkDiagnosisTag + QStringLiteral("checkDirectDomain 直连检测异常: ") + failure);
        Log::e(kNetworkDiagnosisTag + QStringLiteral("checkDirectDomain DNS解析异常"));
        co_return NetResult::failure(failure);
    }
    Log::i(kNetworkDiagnosisTag + QStringLiteral("checkDirectDomain DNS解析成功: ") + *address);
    NetResult answer = co_await fetch(std::move(clients), provider, std::nullopt, started);
    if (answer.success)
        Log::i(kNetworkDiagnosisTag + QStringLiteral("checkDirectDomain 直连检测结果: ") +
               vrel::json::dump(*answer.raw));
    else
        Log::e(kNetworkDiagnosisTag + QStringLiteral("checkDirectDomain 直连检测异常: ") + textOf(answer.error));
    co_return answer;
}

QCoro::Task<NetResult> checkSocks5WithProvider(Clients clients, IpCheckProvider provider, quint16 socksPort)
{
    const qint64 started = vrel::async::Clock::instance().monotonicMs();
    NetResult answer = co_await fetch(std::move(clients), provider, socksPort, started);
    if (answer.success)
        Log::i(kNetworkDiagnosisTag + QStringLiteral("checkSocks5 代理检测结果: ") + vrel::json::dump(*answer.raw));
    else
        Log::e(kNetworkDiagnosisTag + QStringLiteral("checkSocks5 代理检测异常: ") + textOf(answer.error));
    co_return answer;
}

// The first success of the providers in turn, each asked directly or (with a
// port) through the SOCKS5 inbound; else the last provider's failure.
QCoro::Task<NetResult> firstSuccess(Clients clients, std::vector<IpCheckProvider> providers,
                                    std::optional<quint16> socksPort)
{
    // Each failure overwrites lastError, so when both services fail the second one's error is
    // returned. With no providers at all the result is kNoProvider.
    std::optional<QString> lastError;
    for (const IpCheckProvider &provider : providers) {
        NetResult attempt;
        if (socksPort)
            attempt = co_await checkSocks5WithProvider(clients, provider, *socksPort);
        else
            attempt = co_await checkDirectWithProvider(clients, provider);
        if (attempt.success)
            co_return attempt;
        lastError = attempt.error;
        Log::e(kNetworkDiagnosisTag + provider.url + QStringLiteral(" 检测失败，尝试下一个平台：") +
               textOf(attempt.error));
    }
    co_return NetResult::failure(lastError ? *lastError : NetworkDiagnosis::kNoProvider);
}

QCoro::Task<NetDiagnosisResult> diagnose(Clients clients, quint16 socksPort)
{
    NetDiagnosisResult diagnosis;
    // The providers are read from the settings on every diagnosis, so changed URLs apply to the
    // next run.
    diagnosis.directDomain = co_await firstSuccess(clients, IpCheckProvider::configured(), std::nullopt);
    // The connection state is read after the direct check ends, and that moment decides whether
    // the proxied check runs.
    diagnosis.isConnected = boostConnected();
    if (diagnosis.isConnected)
        diagnosis.proxy = co_await firstSuccess(clients, IpCheckProvider::configured(), socksPort);
    else
        diagnosis.proxy = NetResult::failure(NetworkDiagnosis::kSkipped);
    std::tie(diagnosis.conclusion, diagnosis.suggest) =
        NetworkDiagnosis::result(diagnosis.directDomain, diagnosis.proxy, diagnosis.isConnected);

    const NetResult &direct = diagnosis.directDomain;
    const NetResult &proxy = diagnosis.proxy;
    Log::i(kNetworkDiagnosisTag + QStringLiteral("诊断结果:\n------- 直连 -------\n成功：") +
           Log::boolText(direct.success) + QStringLiteral("\nIP：") + direct.ip + QStringLiteral("\n延迟：") +
           QString::number(direct.delayMs) + QStringLiteral("ms\n\n------- 加速 -------\n成功：") +
           Log::boolText(proxy.success) + QStringLiteral("\nIP：") + proxy.ip + QStringLiteral("\n延迟：") +
           QString::number(proxy.delayMs) + QStringLiteral("ms\n\n------- 诊断结果 -------\n结论：") +
           diagnosis.conclusion + QStringLiteral("\n建议：") + diagnosis.suggest +
           QStringLiteral("\n--------------\n直连：") + direct.toString() + QStringLiteral("\n--------------\n加速：") +
           proxy.toString() + QStringLiteral("\n"));
    co_return diagnosis;
}

} // namespace

NetworkDiagnosis::NetworkDiagnosis() : _clients(std::make_shared<Clients>()) {}

QCoro::Task<NetDiagnosisResult> NetworkDiagnosis::startDiagnose(quint16 socksPort) const
{
    return diagnose(_clients, socksPort);
}

QCoro::Task<NetResult> NetworkDiagnosis::checkDirectDomain() const
{
    return checkDirectDomainWithProviders(IpCheckProvider::configured());
}

QCoro::Task<NetResult> NetworkDiagnosis::checkSocks5(quint16 socksPort) const
{
    return checkSocks5WithProviders(IpCheckProvider::configured(), socksPort);
}

QCoro::Task<NetResult> NetworkDiagnosis::checkDirectDomainWithProviders(std::vector<IpCheckProvider> providers) const
{
    return firstSuccess(_clients, std::move(providers), std::nullopt);
}

QCoro::Task<NetResult> NetworkDiagnosis::checkSocks5WithProviders(std::vector<IpCheckProvider> providers,
                                                                  quint16 socksPort) const
{
    return firstSuccess(_clients, std::move(providers), socksPort);
}

std::pair<QString, QString> NetworkDiagnosis::result(const NetResult &direct, const NetResult &proxy, bool connected)
{
    // Both sides failed: local network trouble. The accelerator is called faulty only while
    // connected.
    if (!direct.success && !proxy.success) {
        if (!connected)
            return {QStringLiteral("❌ 本地网络异常 → ⚠️ 加速器未连接"),
                    QStringLiteral("切换WiFi/5G或重启路由器")};
        return {QStringLiteral("❌ 本地网络异常 → 🚫 加速器故障"), QStringLiteral("切换WiFi/5G或重启路由器")};
    }
    // Only the proxied side failed. While connected this is an accelerator fault; otherwise it
    // says the accelerator is not connected.
    if (direct.success && !proxy.success) {
        if (connected)
            return {QStringLiteral("✅ 本地正常 → 🚫 加速器故障"), QStringLiteral("请切换线路或检查节点")};
        return {QStringLiteral("✅ 本地正常 → ⚠️ 加速器未连接"),
                QStringLiteral("请先启动加速器再进行诊断")};
    }
    // Here the proxied side succeeded, so only the direct side can have failed.
    if (!direct.success)
        return {QStringLiteral("⚠️ 本地网络差 → ✅ 加速器正常"),
                QStringLiteral("您本地网络慢，加速器已生效")};
    // Both succeeded, and the suggestion carries both delays. For example, 120 and 300 give
    // "直连域名(120ms)；加速(300ms)".
    return {QStringLiteral("✅ 全部正常"), QStringLiteral("直连域名(") + QString::number(direct.delayMs) +
                                              QStringLiteral("ms)；加速(") + QString::number(proxy.delayMs) +
                                              QStringLiteral("ms)")};
}
