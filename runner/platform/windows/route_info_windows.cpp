/*
 * Maps an IPv4 destination to the interface the system routing table would use, and reads that
 * interface's operational state, hardware flag and type. Either query gives nullopt when the
 * system call fails.
 */
#include "platform/route_info.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>

namespace vrel::platform {

std::optional<uint32_t> FindBestRouteInterface(uint32_t target)
{
    SOCKADDR_INET destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.Ipv4.sin_family = AF_INET;
    // The host-order address is stored most significant byte first, which is the network order
    // sin_addr holds.
    const uint8_t bytes[4] = {uint8_t(target >> 24), uint8_t(target >> 16), uint8_t(target >> 8), uint8_t(target)};
    std::memcpy(&destination.Ipv4.sin_addr, bytes, sizeof(bytes));

    MIB_IPFORWARD_ROW2 route;
    SOCKADDR_INET source;
    std::memset(&route, 0, sizeof(route));
    std::memset(&source, 0, sizeof(source));
    // No interface or source hint is given, so the system picks the best route across all
    // interfaces.
    if (::GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source) != NO_ERROR)
        return std::nullopt;
    return uint32_t(route.InterfaceIndex);
}

std::optional<InterfaceEntry> ReadInterfaceEntry(uint32_t interfaceIndex)
{
    MIB_IF_ROW2 row;
    std::memset(&row, 0, sizeof(row));
    row.InterfaceIndex = interfaceIndex;
    if (::GetIfEntry2(&row) != NO_ERROR)
        return std::nullopt;
    InterfaceEntry entry;
    entry.operationalUp = row.OperStatus == IfOperStatusUp;
    entry.hardware = row.InterfaceAndOperStatusFlags.HardwareInterface != 0;
    entry.type = uint32_t(row.Type);
    return entry;
}

} // namespace vrel::platform
