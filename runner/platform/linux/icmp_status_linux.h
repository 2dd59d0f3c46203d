#pragma once

#include <cstdint>
#include <span>

namespace vrel::platform {

// Linux reports echo failures as errno values (a refused send) and as ICMP
// error messages (type and code). Both are shown to users in the echo
// service's status numbers (icmp::k...); a Linux error with no number of its
// own gets the nearest one.
struct IcmpStatusMapping {
    enum class Kind { Errno, IcmpMessage };
    Kind kind;
    int value; // the errno value, or the ICMP type
    int code;  // the ICMP code; -1 for any code (and for errno entries)
    uint32_t status;
};

// The whole mapping, in lookup order; anything not listed maps to
// icmp::kGeneralFailure.
std::span<const IcmpStatusMapping> IcmpStatusTable();

uint32_t IcmpStatusFromErrno(int error);
uint32_t IcmpStatusFromMessage(int type, int code);

// Whether an error a datagram ICMP socket reports on a read speaks of a packet
// it sent (an ICMP message came back about it) rather than of the socket
// itself: those of the table, and those the kernel gives to messages with no
// status of their own.
bool IcmpErrnoIsAboutASentPacket(int error);

} // namespace vrel::platform
