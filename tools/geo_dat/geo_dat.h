#pragma once

// The proxy core's rule databases in their wire form: geoip.dat is a
// GeoIPList, geosite.dat a GeoSiteList (protocol buffers, encoded here by
// hand: varints and length-delimited fields).
//
//   GeoIPList   { repeated GeoIP entry = 1; }
//   GeoIP       { string country_code = 1; repeated CIDR cidr = 2; }
//   CIDR        { bytes ip = 1; uint32 prefix = 2; }
//   GeoSiteList { repeated GeoSite entry = 1; }
//   GeoSite     { string country_code = 1; repeated Domain domain = 2; }
//   Domain      { Type type = 1; string value = 2; }

#include <cstdint>
#include <string>
#include <vector>

namespace geo_dat {

struct Cidr {
    std::string address; // dotted IPv4 or IPv6 text
    uint32_t prefix = 0;
};

struct GeoIp {
    std::string countryCode;
    std::vector<Cidr> cidrs;
};

enum class DomainType : uint32_t { plain = 0, regex = 1, domain = 2, full = 3 };

struct Domain {
    DomainType type = DomainType::domain;
    std::string value;
};

struct GeoSite {
    std::string countryCode;
    std::vector<Domain> domains;
};

// The encoded lists. Throws std::invalid_argument for an address that is not
// an IP address or a prefix longer than the address.
std::string encodeGeoIpList(const std::vector<GeoIp> &entries);
std::string encodeGeoSiteList(const std::vector<GeoSite> &entries);

// The entries the client ships.
std::vector<GeoIp> builtInGeoIp();
std::vector<GeoSite> builtInGeoSite();

} // namespace geo_dat
