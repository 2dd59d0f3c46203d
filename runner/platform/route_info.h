#pragma once

#include <cstdint>
#include <optional>

namespace vrel::platform {

// Interface types in the numbering the system's interface table uses.
namespace iftype {
inline constexpr uint32_t kOther = 1;
inline constexpr uint32_t kEthernet = 6;
inline constexpr uint32_t kPpp = 23;
inline constexpr uint32_t kSoftwareLoopback = 24;
inline constexpr uint32_t kIeee80211 = 71;
inline constexpr uint32_t kTunnel = 131;
inline constexpr uint32_t kWwanPp = 243;
inline constexpr uint32_t kWwanPp2 = 244;
} // namespace iftype

// What the probes need to know of a network interface.
struct InterfaceEntry {
    bool operationalUp = false;
    bool hardware = false; // a physical adapter, not a virtual one
    uint32_t type = iftype::kOther;
};

// The index of the interface through which the best route to target (IPv4,
// host byte order) leaves; nullopt when there is no route.
std::optional<uint32_t> FindBestRouteInterface(uint32_t target);

// The entry of the interface with this index; nullopt when it can't be read.
std::optional<InterfaceEntry> ReadInterfaceEntry(uint32_t interfaceIndex);

} // namespace vrel::platform
