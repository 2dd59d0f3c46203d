#pragma once

// NodeProbeUserData: the user's side of a node probe report: the public
// address of the user's own connection, its country, region, city,
// coordinates and autonomous system. Every field is a text, empty when the
// lookup service did not give it; latitude and longitude go into JSON as
// numbers, or null when their text is empty or no number.
//
// NodeProbeUserDataResolver: obtains it from the two IP-lookup services of the
// settings through the direct exit check (the geo service first, then the
// info service), at most two attempts, and reads the two services' different
// answers into the one model, through the exit checks it is given.
// resolve() never fails: after two failed attempts the answer is the empty
// model. Main thread only.

#include "vpn/network_diagnosis.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

struct NodeProbeUserData {
    QString ip;
    QString country;
    QString region;
    QString city;
    QString latitude;
    QString longitude;
    QString asn; // "AS" and the decimal number, or empty
    QString org;

    // {ip, country, region, city, latitude, longitude, asn, org} in this order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const NodeProbeUserData &) const = default;
};

class NodeProbeUserDataResolver {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kAttempts = 2;

    NodeProbeUserDataResolver() = delete;

    static QCoro::Task<NodeProbeUserData> resolve(NetworkDiagnosis diagnosis);

    // The geo service's answer: country_code, latitude/longitude, asn,
    // organization (org when organization is absent).
    static NodeProbeUserData _parseIpSb(const Json &raw);
    // The info service's answer: country, loc "lat,long", org "AS<n> <name>".
    static NodeProbeUserData _parseIpInfo(const Json &raw);
    // (latitude, longitude) of "lat,long"; two empty texts (logged) unless
    // both pieces are decimal numbers.
    static std::pair<QString, QString> _parseIpInfoCoordinates(const QString &loc);
    // (ASN part, organisation) of "AS<n> <name>"; ("", text) without it.
    static std::pair<QString, QString> _parseIpInfoOrganization(const QString &org);
    // "AS" and the digits, or empty (logged when the text was not empty).
    static QString _normalizeAsn(const QString &asn);
    // The trimmed text form of a value (numbers as plain decimal text); empty
    // for none and null.
    static QString _string(const Json *value);
};
