#pragma once

// MYHttpResponse<T>: what every request of the in-house client gives back.
//  - code: 0 success; another value is the service's code or a negative code
//    of the client (MYHttpClient::_getErrorMessage);
//  - message: the service's message ("success" when it gave none) or the
//    client's message;
//  - data: the answer's "data" as T;
//  - timestamp: the answer's "timestamp", kept only with code 0.
//
// T is nlohmann::ordered_json (the default), QString, qint64, double, bool or a
// model with `static std::optional<T> fromJson(const ordered_json &)` and
// `ordered_json toJson() const`.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace my_http_data {

using Json = nlohmann::ordered_json;

template<typename T>
struct Convert {
    static std::optional<T> fromJson(const Json &value) { return T::fromJson(value); }
    static Json toJson(const T &value) { return value.toJson(); }
};

template<>
struct Convert<Json> {
    static std::optional<Json> fromJson(const Json &value) { return value; }
    static Json toJson(const Json &value) { return value; }
};

template<>
struct Convert<QString> {
    static std::optional<QString> fromJson(const Json &value)
    {
        if (!value.is_string())
            return std::nullopt;
        return QString::fromStdString(value.get_ref<const std::string &>());
    }
    static Json toJson(const QString &value) { return value.toStdString(); }
};

template<>
struct Convert<qint64> {
    static std::optional<qint64> fromJson(const Json &value)
    {
        if (!value.is_number_integer())
            return std::nullopt;
        return value.get<qint64>();
    }
    static Json toJson(qint64 value) { return value; }
};

template<>
struct Convert<double> {
    static std::optional<double> fromJson(const Json &value)
    {
        if (!value.is_number())
            return std::nullopt;
        return value.get<double>();
    }
    static Json toJson(double value) { return value; }
};

template<>
struct Convert<bool> {
    static std::optional<bool> fromJson(const Json &value)
    {
        if (!value.is_boolean())
            return std::nullopt;
        return value.get<bool>();
    }
    static Json toJson(bool value) { return value; }
};

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on.
inline QString dump(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace my_http_data

template<typename T = nlohmann::ordered_json>
struct MYHttpResponse {
    qint64 code = 0;
    QString message;
    std::optional<T> data;
    std::optional<QString> timestamp;

    static MYHttpResponse success(std::optional<T> data, const QString &message = QStringLiteral("success"),
                                  std::optional<QString> timestamp = std::nullopt)
    {
        return MYHttpResponse{0, message, std::move(data), std::move(timestamp)};
    }

    static MYHttpResponse error(qint64 code, std::optional<T> data, const QString &message)
    {
        return MYHttpResponse{code, message, std::move(data), std::nullopt};
    }

    // {code, message, timestamp (null when absent), data (only when present)}.
    nlohmann::ordered_json toJson() const
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json["code"] = code;
        json["message"] = message.toStdString();
        json["timestamp"] = timestamp ? nlohmann::ordered_json(timestamp->toStdString()) : nullptr;
        if (data)
            json["data"] = my_http_data::Convert<T>::toJson(*data);
        return json;
    }

    QString toString() const
    {
        const QString dataText =
            data ? my_http_data::dump(my_http_data::Convert<T>::toJson(*data)) : QStringLiteral("null");
        return QStringLiteral("MYHttpResponse:{code: ") + QString::number(code) + QStringLiteral(", message: \"") +
               message + QStringLiteral("\", data: \"") + dataText + QStringLiteral("\", timestamp:\"") +
               timestamp.value_or(QStringLiteral("null")) + QStringLiteral("\"}");
    }
};
