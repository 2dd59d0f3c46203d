/*
 * Translates the two ways Linux reports a failed echo into the echo service's status numbers
 * through one ordered table: an errno from a refused send or read, and an ICMP error message's
 * type and code. Both public lookups go through lookUp, which scans the table front to back and
 * returns the first row that fits, so row order settles any overlap. Input with no row becomes
 * icmp::kGeneralFailure. IcmpErrnoIsAboutASentPacket reuses the errno lookup to sort read errors.
 */
#include "platform/linux/icmp_status_linux.h"

#include "platform/icmp_echo.h"

#include <cerrno>
#include <netinet/ip_icmp.h>

namespace vrel::platform {

namespace {

using Kind = IcmpStatusMapping::Kind;

// Rows with code -1 match any code, so the ICMP_DEST_UNREACH catch-all must stay after the
// specific destination-unreachable rows; for example ICMP_HOST_ANO has no row of its own, reaches
// the catch-all and yields kDestHostUnreachable.
constexpr IcmpStatusMapping kTable[] = {
    // A send the kernel refuses.
    {Kind::Errno, EAFNOSUPPORT, -1, icmp::kErrorNotSupported},
    {Kind::Errno, EPROTONOSUPPORT, -1, icmp::kErrorNotSupported},
    {Kind::Errno, EOPNOTSUPP, -1, icmp::kErrorNotSupported},
    {Kind::Errno, EINVAL, -1, icmp::kErrorInvalidParameter},
    {Kind::Errno, EFAULT, -1, icmp::kErrorInvalidParameter},
    {Kind::Errno, EDESTADDRREQ, -1, icmp::kErrorInvalidParameter},
    {Kind::Errno, ENOMEM, -1, icmp::kErrorNotEnoughMemory},
    {Kind::Errno, ENOBUFS, -1, icmp::kNoResources},
    {Kind::Errno, EAGAIN, -1, icmp::kNoResources},
    {Kind::Errno, EMSGSIZE, -1, icmp::kPacketTooBig},
    {Kind::Errno, ENETUNREACH, -1, icmp::kDestNetUnreachable},
    {Kind::Errno, ENETDOWN, -1, icmp::kDestNetUnreachable},
    {Kind::Errno, EHOSTUNREACH, -1, icmp::kDestHostUnreachable},
    {Kind::Errno, EHOSTDOWN, -1, icmp::kDestHostUnreachable},
    {Kind::Errno, ECONNREFUSED, -1, icmp::kDestPortUnreachable},
    {Kind::Errno, ETIMEDOUT, -1, icmp::kRequestTimedOut},
    // Destination unreachable.
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_NET_UNREACH, icmp::kDestNetUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, icmp::kDestHostUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_PROT_UNREACH, icmp::kDestProtocolUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, icmp::kDestPortUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, icmp::kPacketTooBig},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_SR_FAILED, icmp::kBadRoute},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_NET_UNKNOWN, icmp::kDestNetUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_NET_ANO, icmp::kDestNetUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, ICMP_NET_UNR_TOS, icmp::kDestNetUnreachable},
    {Kind::IcmpMessage, ICMP_DEST_UNREACH, -1, icmp::kDestHostUnreachable},
    // Everything else that speaks of an echo on its way.
    {Kind::IcmpMessage, ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, icmp::kTtlExpiredTransit},
    {Kind::IcmpMessage, ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME, icmp::kTtlExpiredReassembly},
    {Kind::IcmpMessage, ICMP_PARAMETERPROB, -1, icmp::kParameterProblem},
    {Kind::IcmpMessage, ICMP_SOURCE_QUENCH, -1, icmp::kSourceQuench},
};

uint32_t lookUp(Kind kind, int value, int code)
{
    for (const IcmpStatusMapping &entry : kTable) {
        // Errno lookups pass -1 as the code, and every errno row also holds -1, so errno rows
        // always pass the code test.
        if (entry.kind == kind && entry.value == value && (entry.code == -1 || entry.code == code))
            return entry.status;
    }
    return icmp::kGeneralFailure;
}

} // namespace

std::span<const IcmpStatusMapping> IcmpStatusTable()
{
    return kTable;
}

uint32_t IcmpStatusFromErrno(int error)
{
    // Folds EWOULDBLOCK onto the EAGAIN row, so either spelling yields kNoResources.
    if (error == EWOULDBLOCK)
        error = EAGAIN;
    return lookUp(Kind::Errno, error, -1);
}

uint32_t IcmpStatusFromMessage(int type, int code)
{
    return lookUp(Kind::IcmpMessage, type, code);
}

bool IcmpErrnoIsAboutASentPacket(int error)
{
    // These four count even though IcmpStatusFromErrno gives them kGeneralFailure; any other errno
    // counts only if it has a table row, ETIMEDOUT included.
    switch (error) {
    case EREMOTEIO:   // a redirect or a source quench
    case EPROTO:      // a parameter problem
    case ENONET:      // destination unreachable: host isolated
    case ENOPROTOOPT: // destination unreachable: protocol
        return true;
    default:
        return IcmpStatusFromErrno(error) != icmp::kGeneralFailure;
    }
}

} // namespace vrel::platform
