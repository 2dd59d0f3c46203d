#pragma once

// MYHttpClient: the in-house JSON-over-HTTP POST client. post<T>() always
// gives a MYHttpResponse<T> and never throws: an answer with a status of 200
// to 299 is read as the envelope {code, message, data, timestamp}, everything
// else becomes a negative code with a Chinese message (_getErrorMessage).
// Nothing is encrypted, no token or timestamp header is added, and no failure
// is logged.
//
// Time limits: the connect phase runs until the TLS handshake is done or the
// body starts going out; the send phase until the whole request is written;
// the receive phase is the longest silence allowed while the answer comes in.
// An absent limit is no limit. Timers come from the clock in use
// (vrel_async/clock.h). Server certificates are always validated; redirects
// are not followed.
//
// Its one stage is its own instance of the package's request recorder
// (ketra_owner::MYOwnerKetraInterceptor), over the package's copy of the
// inspector's storage that its maker hands it (none: nothing is recorded);
// the recorder never changes what the caller gets.
//
// Main thread only. A client lives while a request of it runs.

#include "my_http_client/ketra_owner/owner_ketra_interceptor.h"
#include "my_http_client/my_http_config.h"
#include "my_http_client/my_http_failure.h"
#include "my_http_client/my_http_response.h"
#include "vrel_async/network_manager.h"

#include <QCoroTask>

#include <memory>
#include <variant>

// An answer with a status of 200 to 299, its body read by the response type:
// JSON decoded (a body that is not JSON stays text), text, or bytes as text.
struct MYRawAnswer {
    int statusCode = 0;
    nlohmann::ordered_json body;
};

using MYHttpOutcome = std::variant<MYRawAnswer, MYHttpFailure>;

struct MYErrorMessage {
    qint64 code = 0;
    QString message;
};

class MYHttpInterface {
public:
    using Json = nlohmann::ordered_json;

    virtual ~MYHttpInterface() = default;

    template<typename T = Json>
    QCoro::Task<MYHttpResponse<T>> post(MYHttpRequest request)
    {
        MYHttpOutcome outcome = co_await _request(std::move(request));
        if (auto *failure = std::get_if<MYHttpFailure>(&outcome)) {
            const MYErrorMessage error = _getErrorMessage(*failure);
            co_return MYHttpResponse<T>::error(error.code, std::nullopt, error.message);
        }
        co_return _parseResponse<T>(std::get<MYRawAnswer>(outcome).body);
    }

    // Sends one POST; transport failures and statuses outside 200 to 299 come
    // back as a failure, never as an exception.
    virtual QCoro::Task<MYHttpOutcome> _request(MYHttpRequest request) = 0;

    static MYErrorMessage _getErrorMessage(const MYHttpFailure &failure);

    // The envelope of an answer body: code -1 when absent, message "success"
    // when absent, timestamp kept only with code 0; -2 for what does not fit.
    template<typename T = Json>
    static MYHttpResponse<T> _parseResponse(const Json &body)
    {
        auto unreadable = [](const QString &why) {
            return MYHttpResponse<T>::error(-2, std::nullopt, QStringLiteral("响应解析失败: ") + why);
        };
        if (!body.is_object())
            return unreadable(QStringLiteral("the answer is not a JSON object"));
        qint64 code = -1;
        if (auto it = body.find("code"); it != body.end() && !it->is_null()) {
            if (!it->is_number_integer())
                return unreadable(QStringLiteral("\"code\" is not an integer"));
            code = it->get<qint64>();
        }
        QString message = QStringLiteral("success");
        if (auto it = body.find("message"); it != body.end() && !it->is_null()) {
            if (!it->is_string())
                return unreadable(QStringLiteral("\"message\" is not a text"));
            message = QString::fromStdString(it->get_ref<const std::string &>());
        }
        std::optional<QString> timestamp;
        if (auto it = body.find("timestamp"); it != body.end() && !it->is_null()) {
            if (!it->is_string())
                return unreadable(QStringLiteral("\"timestamp\" is not a text"));
            timestamp = QString::fromStdString(it->get_ref<const std::string &>());
        }
        std::optional<T> data;
        if (auto it = body.find("data"); it != body.end() && !it->is_null()) {
            data = my_http_data::Convert<T>::fromJson(*it);
            if (!data)
                return unreadable(QStringLiteral("\"data\" is not of the expected type"));
        }
        if (code == 0)
            return MYHttpResponse<T>::success(std::move(data), message, std::move(timestamp));
        return MYHttpResponse<T>::error(code, std::move(data), message);
    }
};

class MYHttpClient : public MYHttpInterface, public std::enable_shared_from_this<MYHttpClient> {
public:
    // `inspector`: the package's copy of the request inspector's storage,
    // which the client's recorder stores into (none: it records nothing).
    static std::shared_ptr<MYHttpClient> create(MYHttpConfig config = {},
                                                std::shared_ptr<ketra_owner::SharedPreferencesManager> inspector = {});
    ~MYHttpClient() override;
    MYHttpClient(const MYHttpClient &) = delete;
    MYHttpClient &operator=(const MYHttpClient &) = delete;

    const MYHttpConfig &config() const { return _config; }

    // What one request is sent with.
    struct Options {
        QString baseUrl;
        MYHttpHeaders headers;
        QString contentType;
        MYResponseType responseType = MYResponseType::json;
        std::optional<std::chrono::milliseconds> connectTimeout;
        std::optional<std::chrono::milliseconds> sendTimeout;
        std::optional<std::chrono::milliseconds> receiveTimeout;
    };
    // The client's settings with the request's own on top. A base URL named
    // by the request holds for that request only.
    Options _getOptions(const MYHttpOption &option) const;

    QCoro::Task<MYHttpOutcome> _request(MYHttpRequest request) override;

private:
    // What the network gave: the outcome, the status of an answer (0: none)
    // and the body of an answer outside 200 to 299 (none: no answer).
    struct Sent {
        MYHttpOutcome outcome;
        int statusCode = 0;
        std::optional<QByteArray> failedAnswerBody;
    };

    MYHttpClient(MYHttpConfig config, std::shared_ptr<ketra_owner::SharedPreferencesManager> inspector);

    QCoro::Task<Sent> _send(Options options, MYHttpRequest request);

    MYHttpConfig _config;
    ketra_owner::MYOwnerKetraInterceptor _recorder;
    vrel::async::OwnedNetworkManager _network;
};
