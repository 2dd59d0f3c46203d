#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace vrel::platform {

// Numbers the echo service reports, in the system echo service's numbering:
// the status of a reply, or the error of a call that gave no reply. Other
// systems map their own errors onto these.
namespace icmp {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kBufferTooSmall = 11001;
inline constexpr uint32_t kDestNetUnreachable = 11002;
inline constexpr uint32_t kDestHostUnreachable = 11003;
inline constexpr uint32_t kDestProtocolUnreachable = 11004;
inline constexpr uint32_t kDestPortUnreachable = 11005;
inline constexpr uint32_t kNoResources = 11006;
inline constexpr uint32_t kPacketTooBig = 11009;
inline constexpr uint32_t kRequestTimedOut = 11010;
inline constexpr uint32_t kBadRoute = 11012;
inline constexpr uint32_t kTtlExpiredTransit = 11013;
inline constexpr uint32_t kTtlExpiredReassembly = 11014;
inline constexpr uint32_t kParameterProblem = 11015;
inline constexpr uint32_t kSourceQuench = 11016;
inline constexpr uint32_t kGeneralFailure = 11050;
} // namespace icmp

// The 8 bytes an echo request carries.
using IcmpPayload = std::array<uint8_t, 8>;

// What one finished echo gave: the first reply when there is one (an echo
// reply, or an ICMP error message about the echo), else the error.
struct IcmpEchoResult {
    uint32_t replyCount = 0;
    uint32_t error = 0;  // with no reply: why (icmp::kRequestTimedOut, ...)
    uint32_t status = 0; // the first reply's status (icmp::kSuccess for an echo reply)
    uint32_t source = 0; // the first reply's source, IPv4 in host byte order
    uint32_t rttMs = 0;  // the first reply's round-trip time
};

// Synchronous echoes to IPv4 addresses, one at a time.
class IcmpEchoHandle {
public:
    virtual ~IcmpEchoHandle() = default;

    // Sends one echo request to target (host byte order) and waits up to
    // timeoutMs for its reply. The sequence number tells this echo from
    // earlier ones whose replies arrive late.
    virtual IcmpEchoResult Echo(uint32_t target, uint16_t sequence, const IcmpPayload &payload, uint32_t timeoutMs) = 0;
};

// How an asynchronous echo was started.
struct IcmpSendResult {
    bool completed = false; // finished at once; result holds the replies
    uint32_t error = 0;     // when not completed: icmp::kErrorIoPending while in flight, else why it failed
    IcmpEchoResult result;
};

// Pipelined echoes to IPv4 addresses. Each echo lives in a slot named by the
// caller; slots are polled without waiting.
class IcmpAsyncEchoHandle {
public:
    enum class PollState { Pending, Done, WaitFailed };

    // Closes every slot, waiting for echoes still in flight.
    virtual ~IcmpAsyncEchoHandle() = default;

    // Prepares a slot for one echo; false when the system cannot.
    virtual bool OpenSlot(uint64_t slot) = 0;
    // Starts one echo in an open slot, bounded by timeoutMs.
    virtual IcmpSendResult Send(uint64_t slot, uint32_t target, uint16_t sequence, const IcmpPayload &payload,
                                uint32_t timeoutMs) = 0;
    // Whether the slot's echo has finished; never waits.
    virtual PollState Poll(uint64_t slot) = 0;
    // The replies of a finished slot.
    virtual IcmpEchoResult Replies(uint64_t slot) = 0;
    // Releases a slot, waiting while its echo is still in flight.
    virtual void CloseSlot(uint64_t slot) = 0;
};

// Both return null when the system gives no ICMP echo service to this process.
std::unique_ptr<IcmpEchoHandle> OpenIcmpEchoHandle();
std::unique_ptr<IcmpAsyncEchoHandle> OpenIcmpAsyncEchoHandle();

} // namespace vrel::platform
