#pragma once

// ServiceDomainGroup: the API and web origins of the emergency service-domain
// set, {api, h5}. Groups come from the remote emergency list and from the
// stored copy of the last one activated.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct ServiceDomainGroup {
    QString api;
    QString h5;

    // A JSON object whose `api` and `h5` are both texts gives the group of the
    // trimmed texts; anything else gives none. Empty texts pass here; whether
    // the origins may be used is isUsable()'s question.
    static std::optional<ServiceDomainGroup> tryParse(const nlohmann::ordered_json &value);

    nlohmann::ordered_json toJson() const;

    // Both origins are https origins with a host and no user info, path, query
    // or fragment. Anything else would let whoever controls the list send the
    // API traffic, with the login token, to another scheme or a crafted URL.
    bool isUsable(QString *why = nullptr) const;

    // Whether `origin` is such an https origin.
    static bool isHttpsOrigin(const QString &origin);

    bool operator==(const ServiceDomainGroup &other) const = default;
};
