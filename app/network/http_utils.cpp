/*
 * Builds and sends the app's API requests and turns their outcomes into ApiResponse values. A
 * request is addressed against a base (a fixed one, or the active service domain) and given JSON,
 * timestamp and Authorization headers. It is sent once through a client with the encrypt,
 * OwnerKetra and net token stages. A failure may then be diagnosed by ServiceDomains, and after a
 * domain switch a connect-phase failure is sent once more to the new base. Answers are read as an
 * envelope of code, message, data and timestamp; uploads use a stage-free client and decrypt their
 * data with a key derived from the timestamp.
 */
#include "network/http_utils.h"

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "core/seams/user_session.h"
#include "core/switchable_status.h"
#include "network/encrypt_interceptor.h"
#include "network/net_token_interceptor.h"
#include "network/owner_ketra_interceptor.h"
#include "utils/app_settings.h"
#include "utils/encrypt_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QMimeDatabase>

#include <stdexcept>

using vrel::async::CancelToken;
using vrel::async::Clock;
using Json = nlohmann::ordered_json;

// Shared through a shared_ptr by copies of one HttpUtils; withLoginToken makes a new State that
// reuses the same client.
struct HttpUtils::State {
    // Absent means requests follow the active service domain and may fail over; set means a fixed
    // base with no failover (see _failoverStep).
    std::optional<QString> baseUrl;
    std::shared_ptr<HttpClient> client;
    std::optional<QString> loginToken; // absent: the user's
};

namespace {

// Each call makes a new client with its own network manager. Values pass the stages in the order
// encrypt, OwnerKetra, net token.
std::shared_ptr<HttpClient> stagedClient()
{
    return HttpClient::create(HttpLimits{}, {std::make_shared<EncryptInterceptor>(),
                                             std::make_shared<OwnerKetraInterceptor>(), NetTokenInterceptor::create()});
}

// True only when a cause exists and that cause is an OS socket error.
bool causeIsSocketError(const HttpFailure &failure)
{
    return failure.cause && failure.cause->type == HttpFailure::Type::socket;
}

// Code -2 marks an answer whose envelope could not be read.
ApiResponse<Json> unreadable(const QString &why)
{
    return ApiResponse<Json>::error(-2, QStringLiteral("响应解析失败: ") + why);
}

// Treats a missing key and an explicit null alike.
std::optional<Json> presentValue(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return *it;
}

// The part every envelope starts with: a JSON object with an optional integer
// `code` and an optional text `message`.
struct EnvelopeHead {
    std::optional<qint64> code;
    QString message;
    std::optional<ApiResponse<Json>> failure; // set when the head is unreadable
};

// The checks run in order: body not a JSON object, then code not an integer, then message not a
// text; the first that fails is reported. A missing code stays absent and a missing message
// becomes "success".
EnvelopeHead readEnvelopeHead(const HttpResponse &response)
{
    EnvelopeHead head;
    if (!response.body || !response.body->is_object()) {
        head.failure = unreadable(QStringLiteral("the answer is not a JSON object"));
        return head;
    }
    const auto code = vrel::json::readInt(*response.body, "code");
    if (code.wrongType()) {
        head.failure = unreadable(QStringLiteral("code is not an integer"));
        return head;
    }
    const auto message = vrel::json::readString(*response.body, "message");
    if (message.wrongType()) {
        head.failure = unreadable(QStringLiteral("message is not a text"));
        return head;
    }
    if (code.ok())
        head.code = *code.value;
    head.message = message.ok() ? *message.value : QStringLiteral("success");
    return head;
}

// The file name of a local path: the text after the last "/" or "\".
QString baseName(const QString &path)
{
    // lastIndexOf gives -1 for an absent separator, so a path with neither separator is returned
    // whole. For example, C:\dir/a.txt has "/" at 6 and "\" at 2, so cut is 6 and the result is
    // a.txt.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Percent-encodes the quote, CR and LF so the name can neither close the quoted filename value nor
// break the part header. For example, a"b.txt becomes a%22b.txt.
QByteArray quotedFormValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return bytes;
}

// A TimeoutError becomes a timeout failure and any other std::exception an other failure with the
// default type name. Anything else thrown becomes an other failure with a fixed message.
HttpFailure failureOfException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const vrel::async::TimeoutError &e) {
        return HttpFailure::timeout(vrel::async::describeError(e));
    } catch (const std::exception &e) {
        return HttpFailure::other(vrel::async::describeError(e));
    } catch (...) {
        return HttpFailure::other(QStringLiteral("unknown error"));
    }
}

} // namespace

// create and withBaseUrl each build a fresh staged client; only withLoginToken shares an existing
// one.
HttpUtils HttpUtils::create()
{
    return HttpUtils(std::make_shared<State>(State{std::nullopt, stagedClient(), std::nullopt}));
}

HttpUtils &HttpUtils::instance()
{
    return DependencyRegistry::instance().required<HttpUtils>();
}

HttpUtils HttpUtils::withBaseUrl(const QString &baseUrl)
{
    return HttpUtils(std::make_shared<State>(State{baseUrl, stagedClient(), std::nullopt}));
}

std::optional<QString> HttpUtils::baseUrl() const
{
    return _state->baseUrl;
}

// Keeps the base and the client. Its token replaces the user's in Authorization and marks each
// request as carrying the caller's own login token.
HttpUtils HttpUtils::withLoginToken(const QString &token) const
{
    return HttpUtils(std::make_shared<State>(State{_state->baseUrl, _state->client, token}));
}

// A registered ServiceDomains decides when present; otherwise the configured API origin is used.
QString HttpUtils::activeApiBaseUrl()
{
    if (ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>())
        return domains->apiBaseUrl();
    return AppSettings::instance().apiOrigin();
}

QString HttpUtils::_requestBaseUrl(const State &state)
{
    return state.baseUrl ? *state.baseUrl : activeApiBaseUrl();
}

HttpHeaders HttpUtils::buildHeaders(qint64 epochMicros)
{
    return buildHeaders(epochMicros, std::nullopt);
}

// Headers go out in the order Content-Type, timestamp, Authorization. An explicit token wins over
// the session user's, and an empty token or no session sends no Authorization at all.
HttpHeaders HttpUtils::buildHeaders(qint64 epochMicros, const std::optional<QString> &loginToken)
{
    HttpHeaders headers;
    headers.emplace_back("Content-Type", "application/json");
    const QByteArray timestamp = QByteArray::number(epochMicros);
    if (!timestamp.isEmpty())
        headers.emplace_back("timestamp", timestamp);
    QString current;
    if (loginToken) {
        current = *loginToken;
    } else if (const UserSession *user = DependencyRegistry::instance().find<UserSession>()) {
        current = user->token();
    }
    if (!current.isEmpty())
        headers.emplace_back("Authorization", current.toUtf8());
    return headers;
}

// The base must parse in strict mode and be https with a host and no user info, or
// invalid_argument is thrown. A relative path resolves against the base: one starting with "/"
// replaces the base's path, one without is appended after the base's last directory.
QUrl HttpUtils::_requestUri(const QString &base, const QString &path)
{
    const QUrl baseUrl(base, QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.scheme() != QStringLiteral("https") || baseUrl.host().isEmpty() ||
        !baseUrl.userInfo().isEmpty())
        throw std::invalid_argument("invalid service base URL: " + base.toStdString());
    const QUrl pathUrl(path, QUrl::StrictMode);
    if (!pathUrl.isValid())
        throw std::invalid_argument("invalid request path: " + path.toStdString());
    if (pathUrl.scheme().isEmpty())
        return baseUrl.resolved(pathUrl);
    // A full URL: only on the base's own origin, so that the login token and
    // the device map never go to another host.
    const bool sameOrigin = pathUrl.scheme() == baseUrl.scheme() && pathUrl.host() == baseUrl.host() &&
                            pathUrl.port(443) == baseUrl.port(443) && pathUrl.userInfo().isEmpty();
    if (!sameOrigin)
        throw std::invalid_argument(
            "request URL is not on the service origin: " +
            pathUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toString()
                .toStdString());
    return pathUrl;
}

// Maps each failure to a fixed code. The transport kinds give -1001 to -1006. Any socket error
// gives -1008, whether it is the failure itself or the cause of a connectionError or unknown;
// without one, connectionError gives -1007 and unknown -1010. Timeout gives -1011, protocol -1013
// with its message, and anything else -1 with its message.
ApiErrorMessage HttpUtils::getErrorMessage(const HttpFailure &failure)
{
    switch (failure.type) {
    case HttpFailure::Type::transport:
        switch (failure.kind) {
        case TransportKind::connectionTimeout:
            return {-1001, QStringLiteral("连接超时，请稍后重试")};
        case TransportKind::sendTimeout:
            return {-1002, QStringLiteral("发送超时，请稍后重试")};
        case TransportKind::receiveTimeout:
            return {-1003, QStringLiteral("接收超时，请稍后重试")};
        case TransportKind::badCertificate:
            return {-1004, QStringLiteral("证书错误，请检查网络设置")};
        case TransportKind::badResponse:
            return {-1005, QStringLiteral("服务器异常，请稍后重试")};
        case TransportKind::cancel:
            return {-1006, QStringLiteral("请求已取消")};
        case TransportKind::connectionError:
            if (causeIsSocketError(failure))
                return {-1008, QStringLiteral("网络连接失败，请检查网络设置")};
            return {-1007, QStringLiteral("连接错误，请检查网络设置")};
        case TransportKind::unknown:
            if (causeIsSocketError(failure))
                return {-1008, QStringLiteral("网络连接失败，请检查网络设置")};
            return {-1010, QStringLiteral("服务器异常，请稍后重试")};
        }
        break;
    case HttpFailure::Type::socket:
        return {-1008, QStringLiteral("网络连接失败，请检查网络设置")};
    case HttpFailure::Type::timeout:
        return {-1011, QStringLiteral("请求超时，请稍后重试")};
    case HttpFailure::Type::protocol:
        return {-1013, QStringLiteral("HTTP请求失败: ") + failure.message};
    case HttpFailure::Type::other:
        break;
    }
    return {-1, QStringLiteral("请求失败: ") + failure.message};
}

// Builds the diagnosis text for ServiceDomains. An HTTP status wins. Next comes a socket or
// timeout error, looked for in the cause of a transport failure and in the failure itself
// otherwise. Last comes the transport kind or the type name. For example, a connectionError caused
// by a socket error with code 5 gives type=socket;code=5.
QString HttpUtils::getDomainSwitchErrorMessage(const HttpFailure &failure)
{
    if (auto status = failure.httpStatus())
        return QStringLiteral("type=http;code=") + QString::number(*status);
    const HttpFailure *cause = failure.isTransport() ? failure.cause.get() : &failure;
    if (cause != nullptr && cause->type == HttpFailure::Type::socket) {
        if (cause->osErrorCode)
            return QStringLiteral("type=socket;code=") + QString::number(*cause->osErrorCode);
        return QStringLiteral("type=socket");
    }
    if (cause != nullptr && cause->type == HttpFailure::Type::timeout)
        return QStringLiteral("type=timeout");
    if (failure.isTransport())
        return QStringLiteral("type=") + transportKindName(failure.kind);
    return QStringLiteral("type=") + failure.typeName;
}

// Uses the same precedence as the text, but only an HTTP status or an OS error code yields a
// number.
std::optional<qint64> HttpUtils::getDomainSwitchErrorCode(const HttpFailure &failure)
{
    if (auto status = failure.httpStatus())
        return *status;
    const HttpFailure *cause = failure.isTransport() ? failure.cause.get() : &failure;
    if (cause != nullptr && cause->type == HttpFailure::Type::socket && cause->osErrorCode)
        return *cause->osErrorCode;
    return std::nullopt;
}

// Client-side failures never count. A transport failure counts on a switchable HTTP status, or on
// any kind except badResponse and cancel. So a badResponse whose status is not switchable does not
// count. Socket and timeout errors count; protocol and other errors never do.
bool HttpUtils::_isSwitchableNetworkError(const HttpFailure &failure)
{
    if (failure.where == HttpFailure::Where::client)
        return false;
    switch (failure.type) {
    case HttpFailure::Type::transport:
        if (auto status = failure.httpStatus(); status && isSwitchableStatus(*status))
            return true;
        switch (failure.kind) {
        case TransportKind::connectionTimeout:
        case TransportKind::sendTimeout:
        case TransportKind::receiveTimeout:
        case TransportKind::connectionError:
        case TransportKind::badCertificate:
        case TransportKind::unknown:
            return true;
        case TransportKind::badResponse:
        case TransportKind::cancel:
            return false;
        }
        return false;
    case HttpFailure::Type::socket:
    case HttpFailure::Type::timeout:
        return true;
    case HttpFailure::Type::protocol:
    case HttpFailure::Type::other:
        break;
    }
    return false;
}

// Only a connect-phase failure is resent, because the server never saw the request; an exchange
// failure may already have been acted on.
bool HttpUtils::_mayRepeatElsewhere(const HttpFailure &failure)
{
    return failure.where == HttpFailure::Where::connect;
}

// A fixed base never fails over. If the active base changed after this request started, no
// diagnosis runs: the request is repeated on the new base if it failed while connecting, and
// otherwise nothing happens.
HttpUtils::FailoverStep HttpUtils::_failoverStep(const State &state, const QString &base, const HttpFailure &failure)
{
    if (state.baseUrl)
        return FailoverStep::none;
    const ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>();
    if (domains == nullptr || !_isSwitchableNetworkError(failure))
        return FailoverStep::none;
    // Another request switched the set while this one was under way.
    if (base != domains->apiBaseUrl())
        return _mayRepeatElsewhere(failure) ? FailoverStep::repeat : FailoverStep::none;
    return FailoverStep::diagnose;
}

// Returns whether ServiceDomains switched. Gives false when none is registered or when diagnosis
// throws; the throw is logged and not passed on.
QCoro::Task<bool> HttpUtils::_diagnose(QString source, QString base, HttpFailure failure)
{
    ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>();
    if (domains == nullptr)
        co_return false;
    try {
        co_return co_await domains->diagnoseAndSwitch(source + getDomainSwitchErrorMessage(failure), base,
                                                      getDomainSwitchErrorCode(failure), true);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[HttpUtils] 域名诊断失败: ") + vrel::async::describeError(e));
    }
    co_return false;
}

// A missing code counts as -1. timestamp is read only for code 0, and a non-text timestamp makes
// the whole answer unreadable. A missing or null data is passed on as absent.
ApiResponse<Json> HttpUtils::_parseResponse(const HttpResponse &response)
{
    EnvelopeHead head = readEnvelopeHead(response);
    if (head.failure)
        return std::move(*head.failure);
    const Json &body = *response.body;
    const qint64 value = head.code.value_or(-1);
    const QString &text = head.message;
    std::optional<Json> data = presentValue(body, "data");
    if (value == 0) {
        const auto timestamp = vrel::json::readString(body, "timestamp");
        if (timestamp.wrongType())
            return unreadable(QStringLiteral("timestamp is not a text"));
        return ApiResponse<Json>{0, text, std::move(data), timestamp.value};
    }
    return ApiResponse<Json>{value, text, std::move(data), std::nullopt};
}

// For uploads a missing code counts as 0, and codes other than 0 and 200 return at once without
// data. Otherwise timestamp and data must both be present texts. data is decrypted with a key made
// from the timestamp and then parsed as JSON. Code 200 is kept without the timestamp, while code 0
// keeps it.
ApiResponse<Json> HttpUtils::_parseUpLoadResponse(const HttpResponse &response)
{
    EnvelopeHead head = readEnvelopeHead(response);
    if (head.failure)
        return std::move(*head.failure);
    const Json &body = *response.body;
    const qint64 value = head.code.value_or(0);
    const QString &text = head.message;
    if (value != 0 && value != 200)
        return ApiResponse<Json>{value, text, std::nullopt, std::nullopt};
    const auto timestamp = vrel::json::readString(body, "timestamp");
    if (!timestamp.ok())
        return unreadable(QStringLiteral("timestamp is not a text"));
    const auto data = vrel::json::readString(body, "data");
    if (!data.ok())
        return unreadable(QStringLiteral("data is not a text"));
    const QString plain = EncryptUtils::decryptData(*data.value, EncryptUtils::creatEncryptKey(*timestamp.value));
    auto decoded = vrel::json::parse(plain);
    if (!decoded)
        return unreadable(QStringLiteral("decrypted data is not JSON"));
    if (value == 200)
        return ApiResponse<Json>{200, text, std::move(*decoded), std::nullopt};
    return ApiResponse<Json>{0, text, std::move(*decoded), timestamp.value};
}

ApiResponse<Json> HttpUtils::_errorResponse(const HttpFailure &failure)
{
    const ApiErrorMessage error = getErrorMessage(failure);
    return ApiResponse<Json>::error(error.code, error.message);
}

void HttpUtils::_logError(const HttpFailure &failure, qint64 startMicros, qint64 endMicros)
{
    // Elapsed time is microseconds divided by 1000 with truncation; for example, 1234567 µs prints
    // 1234ms.
    Log::_log(QStringLiteral("[HttpUtils] 请求失败 [") + QString::number(startMicros) + QStringLiteral("] - ") +
              QString::number((endMicros - startMicros) / 1000) + QStringLiteral("ms"));
    Log::e(QStringLiteral("[HttpUtils] 错误详情: ") + failure.toString());
}

// Any throw while building the request or from send is caught, and only after the try block is it
// turned into a client-side failure, because co_await may not appear inside a catch handler.
QCoro::Task<HttpOutcome> HttpUtils::_requestOnce(std::shared_ptr<State> state, QByteArray method, QString path,
                                                 QString base, std::optional<CancelToken> cancelToken,
                                                 std::optional<Json> data)
{
    std::exception_ptr error;
    try {
        HttpRequest request;
        request.method = method;
        // Throws for a bad base or an off-origin URL, so either case ends as a client failure.
        request.url = _requestUri(base, path);
        request.headers = buildHeaders(Clock::instance().epochMicros(), state->loginToken);
        // Tells the stages that Authorization holds the caller's own token rather than the user's.
        request.ownLoginToken = state->loginToken.has_value();
        request.body = std::move(data);
        request.cancelToken = std::move(cancelToken);
        co_return co_await state->client->send(std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    // The request was never sent.
    co_return failureOfException(error).at(HttpFailure::Where::client);
}

// The base is taken once at the start, so _failoverStep can tell whether another request switched
// domains meanwhile. At most one repeat happens, on the base that is active after the switch, and
// the repeat's failure is returned without further failover.
QCoro::Task<ApiResponse<Json>> HttpUtils::_request(std::shared_ptr<State> state, QByteArray method, QString path,
                                                   std::optional<Json> data, std::optional<CancelToken> cancelToken,
                                                   bool enableDomainFailover)
{
    const QString base = _requestBaseUrl(*state);
    const qint64 start = Clock::instance().epochMicros();
    HttpOutcome outcome = co_await _requestOnce(state, method, path, base, cancelToken, data);
    if (auto *response = std::get_if<HttpResponse>(&outcome))
        co_return _parseResponse(*response);
    HttpFailure failure = std::move(std::get<HttpFailure>(outcome));

    // With failover disabled, the first failure is logged and returned as it is.
    const FailoverStep step = enableDomainFailover ? _failoverStep(*state, base, failure) : FailoverStep::none;
    if (step != FailoverStep::none) {
        // repeat means the switch already happened elsewhere; diagnose asks ServiceDomains to
        // switch now.
        bool switched = step == FailoverStep::repeat;
        if (step == FailoverStep::diagnose)
            switched = co_await _diagnose(QStringLiteral("source=api;stage=request;"), base, failure);
        // An exchange-phase failure is never resent, even after a switch, and falls through to the
        // log of the first failure.
        if (switched && _mayRepeatElsewhere(failure)) {
            HttpOutcome repeated =
                co_await _requestOnce(state, method, path, _requestBaseUrl(*state), cancelToken, data);
            if (auto *response = std::get_if<HttpResponse>(&repeated))
                co_return _parseResponse(*response);
            const HttpFailure &again = std::get<HttpFailure>(repeated);
            const qint64 now = Clock::instance().epochMicros();
            _logError(again, now, now);
            co_return _errorResponse(again);
        }
    }
    _logError(failure, start, Clock::instance().epochMicros());
    co_return _errorResponse(failure);
}

// Uses the same failover as _request, but it is always enabled and nothing is logged. A repeat
// calls _uploadOnce again, which reopens the file and builds a new form.
QCoro::Task<ApiResponse<Json>> HttpUtils::_upload(std::shared_ptr<State> state, QString filePath)
{
    const QString base = _requestBaseUrl(*state);
    HttpOutcome outcome = co_await _uploadOnce(filePath, base);
    if (auto *response = std::get_if<HttpResponse>(&outcome))
        co_return _parseUpLoadResponse(*response);
    HttpFailure failure = std::move(std::get<HttpFailure>(outcome));
    const FailoverStep step = _failoverStep(*state, base, failure);
    if (step != FailoverStep::none) {
        bool switched = step == FailoverStep::repeat;
        if (step == FailoverStep::diagnose)
            switched = co_await _diagnose(QStringLiteral("source=upload;stage=request;"), base, failure);
        if (switched && _mayRepeatElsewhere(failure)) {
            HttpOutcome repeated = co_await _uploadOnce(filePath, _requestBaseUrl(*state));
            if (auto *response = std::get_if<HttpResponse>(&repeated))
                co_return _parseUpLoadResponse(*response);
            co_return _errorResponse(std::get<HttpFailure>(repeated));
        }
    }
    co_return _errorResponse(failure);
}

QCoro::Task<HttpOutcome> HttpUtils::_uploadOnce(QString filePath, QString base)
{
    QUrl url;
    QString invalid;
    try {
        url = _requestUri(base, QStringLiteral("/s/v1/file/upload"));
    } catch (const std::exception &e) {
        invalid = vrel::async::describeError(e);
    }
    // A bad base ends as an other failure at client before the file is opened.
    if (!invalid.isEmpty())
        co_return HttpFailure::other(invalid).at(HttpFailure::Where::client);
    auto file = std::make_unique<QFile>(filePath);
    const QString fileName = baseName(filePath);
    // A file that cannot be opened fails at client with type name FileSystemException, before
    // anything is sent.
    if (!file->open(QIODevice::ReadOnly))
        co_return HttpFailure::other(QStringLiteral("cannot read the file ") + fileName + QStringLiteral(": ") +
                                         file->errorString(),
                                     QStringLiteral("FileSystemException"))
            .at(HttpFailure::Where::client);

    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // The media type is chosen from the file name's extension only, not from the file's contents.
    const QString mediaType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    part.setRawHeader("Content-Type", mediaType.toUtf8());
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + quotedFormValue(fileName) + "\"");
    part.setBodyDevice(file.get());
    // The form becomes the file's Qt parent, so the file is deleted with the form; release keeps
    // the unique_ptr from deleting it a second time.
    file.release()->setParent(form.get());
    form->append(part);

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = buildHeaders(Clock::instance().epochMicros());
    // Replaces the application/json Content-Type from buildHeaders, in place, with one that
    // carries the form's boundary.
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + form->boundary());
    // Records only the file field and name for the request recorder; the bytes themselves travel
    // in the form.
    request.form = HttpFormParts{{}, {{QStringLiteral("file"), fileName}}};
    // A client of its own for this attempt, without stages; it closes when the
    // attempt ends.
    auto client = HttpClient::create(HttpLimits{});
    // sendMultipart runs no stages, so no encrypt or token stage handles the upload. Its
    // Authorization, if any, is the session user's token from buildHeaders.
    co_return co_await client->sendMultipart(std::move(request), std::move(form));
}
