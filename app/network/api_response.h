#pragma once

// ApiResponse<T>: what every call of the service API gives back.
//  - code: 0 or 200 success; a positive server code; a negative client code;
//  - message: the server's message, "success" when it gave none, or the
//    client's message for the user;
//  - data: the decrypted `data` of the envelope as the caller's type;
//  - timestamp: the envelope's `timestamp`, kept only with code 0.
//
// T is nlohmann::ordered_json (the default), QString, qint64, double, bool, or
// a model with `static std::optional<T> fromJson(const ordered_json &)`. A
// `data` that does not convert makes the call's result code -2.

#include "network/log_masking.h"
#include "utils/json_reader.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace api_data {

using Json = nlohmann::ordered_json;

template<typename T>
struct Convert {
    static std::optional<T> fromJson(const Json &value) { return T::fromJson(value); }
};

template<>
struct Convert<Json> {
    static std::optional<Json> fromJson(const Json &value) { return value; }
    static Json toJson(const Json &value) { return value; }
};

template<>
struct Convert<QString> {
    static std::optional<QString> fromJson(const Json &value) { return vrel::json::asString(value); }
    static Json toJson(const QString &value) { return vrel::json::fromQString(value); }
};

template<>
struct Convert<qint64> {
    static std::optional<qint64> fromJson(const Json &value) { return vrel::json::asInt(value); }
    static Json toJson(qint64 value) { return value; }
};

template<>
struct Convert<double> {
    static std::optional<double> fromJson(const Json &value)
    {
        return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
    }
    static Json toJson(double value) { return value; }
};

template<>
struct Convert<bool> {
    static std::optional<bool> fromJson(const Json &value)
    {
        return value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
    }
    static Json toJson(bool value) { return value; }
};

template<typename T>
Json toJson(const T &value)
{
    if constexpr (requires { Convert<T>::toJson(value); })
        return Convert<T>::toJson(value);
    else
        return value.toJson();
}

} // namespace api_data

template<typename T = nlohmann::ordered_json>
struct ApiResponse {
    qint64 code = 0;
    QString message;
    std::optional<T> data;
    std::optional<QString> timestamp;

    static ApiResponse success(std::optional<T> data, const QString &message = QStringLiteral("success"),
                               std::optional<QString> timestamp = std::nullopt)
    {
        return ApiResponse{0, message, std::move(data), std::move(timestamp)};
    }

    static ApiResponse error(qint64 code, const QString &message, std::optional<T> data = std::nullopt)
    {
        return ApiResponse{code, message, std::move(data), std::nullopt};
    }

    bool isSuccess() const { return code == 0 || code == 200; }

    // {code, message, timestamp (null when absent), data (only when present)}.
    nlohmann::ordered_json toJson() const
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json["code"] = code;
        json["message"] = message.toStdString();
        json["timestamp"] = timestamp ? nlohmann::ordered_json(timestamp->toStdString()) : nullptr;
        if (data)
            json["data"] = api_data::toJson(*data);
        return json;
    }

    // One line for logs; credentials in the data are masked.
    QString toString() const
    {
        const QString dataText =
            data ? vrel::json::dump(vrel::maskBodyForLog(api_data::toJson(*data), false)) : QStringLiteral("null");
        return QStringLiteral("ApiResponse{code: ") + QString::number(code) + QStringLiteral(", message: \"") +
               message + QStringLiteral("\", data: \"") + dataText + QStringLiteral("\", timestamp:\"") +
               timestamp.value_or(QStringLiteral("null")) + QStringLiteral("\"}");
    }

    // The same answer with its data converted to U; code -2 when it does not
    // convert.
    template<typename U>
    ApiResponse<U> as() const
    {
        if constexpr (std::is_same_v<T, U>) {
            return *this;
        } else {
            static_assert(std::is_same_v<T, nlohmann::ordered_json>, "convert from a JSON answer");
            ApiResponse<U> out{code, message, std::nullopt, timestamp};
            if (data) {
                out.data = api_data::Convert<U>::fromJson(*data);
                if (!out.data)
                    return ApiResponse<U>::error(-2, QStringLiteral("响应解析失败: data is not of the expected type"));
            }
            return out;
        }
    }
};
