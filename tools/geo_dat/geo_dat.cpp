/*
 * Encodes the proxy core's rule databases as protocol-buffer bytes by hand, using just two wire
 * types. Each message is built inside out: an inner message is encoded into its own string first
 * and then written as a length-delimited field, so its byte length is known before the prefix goes
 * out. The list encoders are the public entry points, and the built-in lists supply the entries
 * the client ships.
 */
#include "geo_dat.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace geo_dat {

namespace {

// Only these two wire types occur in the schema: varints for numbers and enums, length-delimited
// for strings, bytes and nested messages.
enum WireType : uint32_t { varintType = 0, lengthDelimited = 2 };

// Base-128, low bits first: each byte carries 7 bits, with the high bit set on every byte but the
// last. For example, 300 becomes 0xAC, then 0x02.
void putVarint(std::string &out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void putKey(std::string &out, uint32_t field, WireType type)
{
    // A field key is the field number shifted left by three, ORed with the wire type. For example,
    // field 2 length-delimited gives 0x12.
    putVarint(out, (uint64_t{field} << 3) | type);
}

void putBytes(std::string &out, uint32_t field, const std::string &bytes)
{
    putKey(out, field, lengthDelimited);
    // The prefix counts bytes, not characters, which is what the wire format requires for UTF-8
    // text.
    putVarint(out, bytes.size());
    out += bytes;
}

void putUint(std::string &out, uint32_t field, uint64_t value)
{
    putKey(out, field, varintType);
    putVarint(out, value);
}

// The address in network byte order: 4 bytes for IPv4, 16 for IPv6.
std::string addressBytes(const Cidr &cidr)
{
    unsigned char buffer[16];
    std::string bytes;
    // The buffer fits either family. IPv4 is tried first, so dotted text yields 4 bytes and
    // anything else must parse as IPv6 to yield 16.
    if (::inet_pton(AF_INET, cidr.address.c_str(), buffer) == 1)
        bytes.assign(reinterpret_cast<const char *>(buffer), 4);
    else if (::inet_pton(AF_INET6, cidr.address.c_str(), buffer) == 1)
        bytes.assign(reinterpret_cast<const char *>(buffer), 16);
    else
        throw std::invalid_argument("not an IP address: " + cidr.address);
    // The prefix may not exceed the address's bits: an IPv4 prefix of 33 throws, while 32 is
    // accepted.
    if (cidr.prefix > bytes.size() * 8)
        throw std::invalid_argument("prefix too long for " + cidr.address);
    return bytes;
}

std::string encodeCidr(const Cidr &cidr)
{
    std::string out;
    putBytes(out, 1, addressBytes(cidr));
    putUint(out, 2, cidr.prefix);
    return out;
}

std::string encodeGeoIp(const GeoIp &entry)
{
    std::string out;
    putBytes(out, 1, entry.countryCode);
    // Each CIDR becomes its own field-2 record, a repeated field written unpacked. An entry
    // without CIDRs carries only its code.
    for (const Cidr &cidr : entry.cidrs)
        putBytes(out, 2, encodeCidr(cidr));
    return out;
}

std::string encodeDomain(const Domain &domain)
{
    std::string out;
    // The enum goes out as its underlying number, matching the schema's Type values.
    putUint(out, 1, static_cast<uint32_t>(domain.type));
    putBytes(out, 2, domain.value);
    return out;
}

std::string encodeGeoSite(const GeoSite &entry)
{
    std::string out;
    putBytes(out, 1, entry.countryCode);
    for (const Domain &domain : entry.domains)
        putBytes(out, 2, encodeDomain(domain));
    return out;
}

} // namespace

std::string encodeGeoIpList(const std::vector<GeoIp> &entries)
{
    std::string out;
    // Each entry becomes its own field 1 of the list, and an empty vector gives an empty string.
    for (const GeoIp &entry : entries)
        putBytes(out, 1, encodeGeoIp(entry));
    return out;
}

std::string encodeGeoSiteList(const std::vector<GeoSite> &entries)
{
    std::string out;
    for (const GeoSite &entry : entries)
        putBytes(out, 1, encodeGeoSite(entry));
    return out;
}

std::vector<GeoIp> builtInGeoIp()
{
    // Every address and prefix here must pass addressBytes; otherwise the list encoder throws.
    return {
        {"PRIVATE",
         {{"0.0.0.0", 8},
          {"10.0.0.0", 8},
          {"100.64.0.0", 10},
          {"127.0.0.0", 8},
          {"169.254.0.0", 16},
          {"172.16.0.0", 12},
          {"192.168.0.0", 16},
          {"224.0.0.0", 4},
          {"::1", 128},
          {"fc00::", 7},
          {"fe80::", 10}}},
        {"CN", {{"1.0.1.0", 24}, {"1.0.2.0", 23}, {"1.0.8.0", 21}, {"240e::", 18}}},
    };
}

std::vector<GeoSite> builtInGeoSite()
{
    return {
        {"PRIVATE", {{DomainType::full, "localhost"}, {DomainType::domain, "local"}, {DomainType::domain, "lan"}}},
        {"CN",
         {{DomainType::domain, "cn"},
          {DomainType::domain, "baidu.com"},
          {DomainType::domain, "qq.com"},
          {DomainType::full, "www.gov.cn"},
          {DomainType::regex, "^.+\\.edu\\.cn$"},
          {DomainType::plain, "taobao"}}},
    };
}

} // namespace geo_dat
