/*
 * Builds the user network data that is attached to each probe report. resolve has a
 * NetworkDiagnosis query the two configured IP-check providers, geo first, for up to kAttempts
 * tries, and chooses a parser by the URL of the provider that answered. Each parser maps that
 * provider's JSON fields onto NodeProbeUserData, splitting combined fields and normalizing ASN
 * text, and _string turns any JSON value into trimmed text. toJson writes the coordinates as
 * numbers or null and every other field as text.
 */
#include "vpn/node_probe_user_data.h"

#include "utils/json_reader.h"
#include "utils/log.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <tuple>

#include <vector>

namespace {

const QString kNodeProbeUserDataTag = QStringLiteral("[NodeProbeUserDataResolver] ");

// Returns null both for a non-object and for a missing key, so callers can read fields from
// answers of any shape.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Unparsable text is rejected, and so are infinities and NaN.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

nlohmann::ordered_json coordinate(const QString &text)
{
    const std::optional<double> value = decimal(text);
    // Empty or unparsable coordinate text becomes JSON null, not 0.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json NodeProbeUserData::toJson() const
{
    using vrel::json::fromQString;
    return nlohmann::ordered_json{
        {"ip", fromQString(ip)},     {"country", fromQString(country)},  {"region", fromQString(region)},
        {"city", fromQString(city)}, {"latitude", coordinate(latitude)}, {"longitude", coordinate(longitude)},
        {"asn", fromQString(asn)},   {"org", fromQString(org)},
    };
}

QCoro::Task<NodeProbeUserData> NodeProbeUserDataResolver::resolve(NetworkDiagnosis diagnosis)
{
    // The first configured provider serves as info and the second as geo; at() throws
    // std::out_of_range if fewer than two are configured.
    const std::vector<IpCheckProvider> configured = IpCheckProvider::configured();
    // The geo service first, then the info service.
    const IpCheckProvider info = configured.at(0);
    const IpCheckProvider geo = configured.at(1);
    const std::vector<IpCheckProvider> order{geo, info};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        NetResult result;
        try {
            // An exception from the check becomes a failed result, so it uses up one attempt
            // instead of ending the lookup.
            result = co_await diagnosis.checkDirectDomainWithProviders(order);
        } catch (...) {
            result = NetResult::failure(QStringLiteral("exception"));
        }
        // The answering provider is matched by URL; an unknown URL is logged and the next attempt
        // runs.
        if (result.success && result.raw) {
            const QString provider = result.provider.value_or(QString());
            if (provider == geo.url)
                co_return _parseIpSb(*result.raw);
            if (provider == info.url)
                co_return _parseIpInfo(*result.raw);
            Log::i(kNodeProbeUserDataTag + QStringLiteral("未配置的本地网络信息来源：") + provider);
        } else {
            Log::i(kNodeProbeUserDataTag + QStringLiteral("本地网络信息查询失败，attempt=") + QString::number(attempt));
        }
    }
    // When every attempt fails, empty data is returned and the reports still carry a user_data
    // object.
    co_return NodeProbeUserData();
}

NodeProbeUserData NodeProbeUserDataResolver::_parseIpSb(const Json &raw)
{
    NodeProbeUserData data;
    data.ip = _string(member(raw, "ip"));
    data.country = _string(member(raw, "country_code"));
    data.region = _string(member(raw, "region"));
    data.city = _string(member(raw, "city"));
    data.latitude = _string(member(raw, "latitude"));
    data.longitude = _string(member(raw, "longitude"));
    data.asn = _normalizeAsn(_string(member(raw, "asn")));
    const Json *organization = member(raw, "organization");
    // A present, non-null organization wins; otherwise org is read.
    data.org = _string(organization != nullptr && !organization->is_null() ? organization : member(raw, "org"));
    return data;
}

NodeProbeUserData NodeProbeUserDataResolver::_parseIpInfo(const Json &raw)
{
    NodeProbeUserData data;
    data.ip = _string(member(raw, "ip"));
    data.country = _string(member(raw, "country"));
    data.region = _string(member(raw, "region"));
    data.city = _string(member(raw, "city"));
    std::tie(data.latitude, data.longitude) = _parseIpInfoCoordinates(_string(member(raw, "loc")));
    QString asnPart;
    std::tie(asnPart, data.org) = _parseIpInfoOrganization(_string(member(raw, "org")));
    data.asn = _normalizeAsn(asnPart);
    return data;
}

std::pair<QString, QString> NodeProbeUserDataResolver::_parseIpInfoCoordinates(const QString &loc)
{
    // " 31.2, 121.4 " yields 31.2 and 121.4; a single value, a third piece or a non-number clears
    // both.
    QStringList pieces = loc.split(QLatin1Char(','));
    for (QString &piece : pieces)
        piece = piece.trimmed();
    if (pieces.size() == 2 && decimal(pieces[0]) && decimal(pieces[1]))
        return {pieces[0], pieces[1]};
    Log::i(kNodeProbeUserDataTag + QStringLiteral("loc 格式异常，经纬度已置空：") + loc);
    return {QString(), QString()};
}

std::pair<QString, QString> NodeProbeUserDataResolver::_parseIpInfoOrganization(const QString &org)
{
    // "AS64500 Example Net" yields ("AS64500", "Example Net"); text without a leading uppercase AS
    // number stays whole as org, with no ASN.
    static const QRegularExpression pattern(QStringLiteral("^(AS\\d+)\\s*(.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(org);
    if (match.hasMatch())
        return {match.captured(1), match.captured(2).trimmed()};
    return {QString(), org};
}

QString NodeProbeUserDataResolver::_normalizeAsn(const QString &asn)
{
    const QString upper = asn.trimmed().toUpper();
    if (upper.isEmpty())
        return QString();
    QString digits = upper;
    // "as 123" becomes "AS123", "12345" gains the prefix, and "AS12a" is logged and cleared.
    if (digits.startsWith(QStringLiteral("AS")))
        digits = digits.mid(2).trimmed();
    static const QRegularExpression allDigits(QStringLiteral("^[0-9]+$"));
    if (allDigits.match(digits).hasMatch())
        return QStringLiteral("AS") + digits;
    Log::i(kNodeProbeUserDataTag + QStringLiteral("ASN 格式异常，已置空：") + asn);
    return QString();
}

QString NodeProbeUserDataResolver::_string(const Json *value)
{
    if (value == nullptr || value->is_null())
        return QString();
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>()).trimmed();
    // Unsigned values are read as quint64, so numbers above the qint64 range keep their digits.
    if (value->is_number_integer())
        return value->is_number_unsigned() ? QString::number(value->get<quint64>())
                                           : QString::number(value->get<qint64>());
    // The shortest round-trip form is used, e.g. 31.2 rather than 31.200000.
    if (value->is_number_float())
        return QString::number(value->get<double>(), 'f', QLocale::FloatingPointShortest);
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Objects and arrays fall back to their compact JSON text.
    return QString::fromStdString(value->dump()).trimmed();
}
