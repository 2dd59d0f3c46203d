#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrel::native {

// A dotted-decimal IPv4 literal ("192.0.2.1": four decimal parts from 0 to
// 255, no leading zeros, nothing else) as a host-byte-order number; nullopt
// for anything else, host names and IPv6 included.
std::optional<uint32_t> ParseIpv4Literal(std::string_view text);

} // namespace vrel::native
