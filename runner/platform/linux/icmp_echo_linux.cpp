// ICMP echoes through a datagram ICMP ("ping") socket where the system allows
// it to this user, else through a raw socket (root or CAP_NET_RAW). Replies are
// told apart by their sequence number, so a late reply to an earlier echo is
// never taken for the current one; ICMP error messages that end an echo
// (unreachable, time exceeded, parameter problem) become the matching status
// numbers, while advice on the way (a redirect, a source quench) leaves the
// echo waiting for its answer. The kernel stamps each message as it arrives,
// so a round trip never includes the time until the caller next looks.
#include "platform/icmp_echo.h"
#include "platform/linux/icmp_status_linux.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <map>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace vrel::platform {

namespace {

using Clock = std::chrono::steady_clock;
// Wall-clock time since the epoch: the kernel's arrival stamps are on it.
using WallTime = std::chrono::nanoseconds;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kHeaderSize = 8;
constexpr size_t kPacketSize = kHeaderSize + sizeof(IcmpPayload);

uint16_t checksum(const uint8_t *data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size % 2 != 0)
        sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t readBigEndian16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

WallTime wallNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The ICMP messages that end an echo besides its reply.
bool endsAnEcho(uint8_t type)
{
    return type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED || type == ICMP_PARAMETERPROB;
}

// When and how one echo left.
struct Sent {
    Clock::time_point at;
    WallTime wallAt{};

    static Sent now() { return {Clock::now(), wallNow()}; }
};

// One message that speaks of one of our echoes.
struct Incoming {
    uint16_t sequence;
    uint32_t status;
    uint32_t source; // host byte order
    // What an echo reply carries back; error messages quote only the header.
    std::optional<IcmpPayload> payload;
    // The kernel's stamp of its arrival, when it gave one.
    std::optional<WallTime> arrivedAt;

    bool answers(uint16_t sentSequence, const IcmpPayload &sentPayload) const
    {
        return sequence == sentSequence && (!payload || *payload == sentPayload);
    }

    // From the send to the arrival. The steady clock at reading bounds it, in
    // case the wall clock was set in between.
    uint32_t rttMs(const Sent &sent, Clock::time_point readAt) const
    {
        std::chrono::nanoseconds elapsed = readAt - sent.at;
        if (arrivedAt) {
            std::chrono::nanoseconds stamped = *arrivedAt - sent.wallAt;
            if (stamped.count() >= 0 && stamped <= elapsed)
                elapsed = stamped;
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        return ms < 0 ? 0 : uint32_t(ms);
    }
};

// The kernel's arrival stamp among the control messages of a read.
std::optional<WallTime> arrivalOf(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
            return std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
        }
    }
    return std::nullopt;
}

std::optional<IcmpPayload> payloadOf(const uint8_t *icmpMessage, size_t size)
{
    if (size < kPacketSize)
        return std::nullopt;
    IcmpPayload payload;
    std::memcpy(payload.data(), icmpMessage + kHeaderSize, payload.size());
    return payload;
}

// A non-blocking ICMP socket of either kind.
class IcmpSocket {
public:
    ~IcmpSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }

    bool open()
    {
        int on = 1;
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (_fd >= 0) {
            // ICMP errors about our echoes arrive on the error queue.
            ::setsockopt(_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
            ::setsockopt(_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
            return true;
        }
        _fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (_fd < 0)
            return false;
        _raw = true;
        ::setsockopt(_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        static std::atomic<uint16_t> next{uint16_t(std::random_device{}())};
        _identifier = next.fetch_add(1);
        // A raw socket sees every ICMP message of the host: keep only the kinds
        // that can answer an echo.
        icmp_filter filter{};
        filter.data = ~uint32_t((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                                (1u << ICMP_PARAMETERPROB));
        ::setsockopt(_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter));
        return true;
    }

    int fd() const { return _fd; }

    // 0 when sent, else the errno value.
    int send(uint32_t target, uint16_t sequence, const IcmpPayload &payload) const
    {
        uint8_t packet[kPacketSize] = {};
        packet[0] = kEchoRequest;
        packet[4] = uint8_t(_identifier >> 8);
        packet[5] = uint8_t(_identifier);
        packet[6] = uint8_t(sequence >> 8);
        packet[7] = uint8_t(sequence);
        std::memcpy(packet + kHeaderSize, payload.data(), payload.size());
        uint16_t sum = checksum(packet, sizeof(packet));
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(target);
        for (;;) {
            ssize_t sent =
                ::sendto(_fd, packet, sizeof(packet), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
            if (sent >= 0)
                return 0;
            if (errno != EINTR)
                return errno;
        }
    }

    // Reads every waiting message without blocking and hands each one about
    // our echoes to take. False when the socket itself failed.
    bool drain(const std::function<void(const Incoming &)> &take) const
    {
        for (;;) {
            bool any = false;
            if (!_raw) {
                int got = readErrorQueue(take);
                if (got < 0)
                    return false;
                any = got > 0;
            }
            uint8_t buffer[1500];
            alignas(cmsghdr) uint8_t control[128];
            sockaddr_in from{};
            iovec io{buffer, sizeof(buffer)};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof(from);
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            ssize_t size = ::recvmsg(_fd, &message, 0);
            if (size >= 0) {
                parse(buffer, size_t(size), ntohl(from.sin_addr.s_addr), arrivalOf(message), take);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!any)
                    return true;
                continue;
            }
            // A network error reported by a read is about a packet we sent
            // (a datagram socket reports a queued ICMP error once this way; the
            // error queue holds the details). Anything else is the socket's own.
            if (!IcmpErrnoIsAboutASentPacket(errno))
                return false;
            if (_raw)
                return true;
        }
    }

private:
    // Messages on the error queue: ICMP errors (and local refusals) about a
    // packet we sent, with that packet. -1 on failure, else how many were read.
    int readErrorQueue(const std::function<void(const Incoming &)> &take) const
    {
        int count = 0;
        for (;;) {
            uint8_t data[kPacketSize + 64];
            alignas(cmsghdr) uint8_t control[512];
            sockaddr_in to{};
            iovec io{data, sizeof(data)};
            msghdr message{};
            message.msg_name = &to;
            message.msg_namelen = sizeof(to);
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            ssize_t size = ::recvmsg(_fd, &message, MSG_ERRQUEUE);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                return (errno == EAGAIN || errno == EWOULDBLOCK) ? count : -1;
            }
            ++count;
            if (size_t(size) < kHeaderSize || data[0] != kEchoRequest)
                continue;
            const std::optional<WallTime> arrivedAt = arrivalOf(message);
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                sock_extended_err error;
                std::memcpy(&error, CMSG_DATA(c), sizeof(error));
                Incoming incoming{readBigEndian16(data + 6), 0, 0, std::nullopt, arrivedAt};
                if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
                    if (!endsAnEcho(error.ee_type))
                        continue;
                    incoming.status = IcmpStatusFromMessage(error.ee_type, error.ee_code);
                    sockaddr_in offender;
                    std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err *>(CMSG_DATA(c))),
                                sizeof(offender));
                    if (offender.sin_family == AF_INET)
                        incoming.source = ntohl(offender.sin_addr.s_addr);
                } else {
                    incoming.status = IcmpStatusFromErrno(int(error.ee_errno));
                }
                take(incoming);
            }
        }
    }

    void parse(const uint8_t *data, size_t size, uint32_t source, std::optional<WallTime> arrivedAt,
               const std::function<void(const Incoming &)> &take) const
    {
        if (_raw) {
            // A raw socket hands over the IP header too.
            if (size < 20)
                return;
            size_t headerSize = size_t(data[0] & 0x0f) * 4;
            if (headerSize < 20 || size < headerSize + kHeaderSize)
                return;
            data += headerSize;
            size -= headerSize;
        } else if (size < kHeaderSize) {
            return;
        }
        uint8_t type = data[0];
        if (type == kEchoReply) {
            if (_raw && readBigEndian16(data + 4) != _identifier)
                return;
            take({readBigEndian16(data + 6), icmp::kSuccess, source, payloadOf(data, size), arrivedAt});
            return;
        }
        if (!_raw || !endsAnEcho(type))
            return;
        // An ICMP error quotes the IP header and first 8 bytes of our echo.
        const uint8_t *quoted = data + kHeaderSize;
        size_t quotedSize = size - kHeaderSize;
        if (quotedSize < 20)
            return;
        size_t quotedHeaderSize = size_t(quoted[0] & 0x0f) * 4;
        if (quotedHeaderSize < 20 || quotedSize < quotedHeaderSize + kHeaderSize || quoted[9] != IPPROTO_ICMP)
            return;
        const uint8_t *echo = quoted + quotedHeaderSize;
        if (echo[0] != kEchoRequest || readBigEndian16(echo + 4) != _identifier)
            return;
        take({readBigEndian16(echo + 6), IcmpStatusFromMessage(type, data[1]), source, std::nullopt, arrivedAt});
    }

    int _fd = -1;
    bool _raw = false;
    uint16_t _identifier = 0; // chosen by the kernel for a datagram socket
};

class LinuxEchoHandle : public IcmpEchoHandle {
public:
    bool open() { return _socket.open(); }

    IcmpEchoResult Echo(uint32_t target, uint16_t sequence, const IcmpPayload &payload, uint32_t timeoutMs) override
    {
        IcmpEchoResult result;
        const Sent sent = Sent::now();
        if (int error = _socket.send(target, sequence, payload); error != 0) {
            result.error = IcmpStatusFromErrno(error);
            return result;
        }
        Clock::time_point deadline = sent.at + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::optional<Incoming> match;
            bool healthy = _socket.drain([&](const Incoming &incoming) {
                if (!match && incoming.answers(sequence, payload))
                    match = incoming;
            });
            Clock::time_point now = Clock::now();
            if (match) {
                result.replyCount = 1;
                result.status = match->status;
                result.source = match->source;
                result.rttMs = match->rttMs(sent, now);
                return result;
            }
            if (!healthy) {
                result.error = icmp::kGeneralFailure;
                return result;
            }
            if (now >= deadline) {
                result.error = icmp::kRequestTimedOut;
                return result;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            pollfd waitFor{_socket.fd(), POLLIN, 0};
            ::poll(&waitFor, 1, int(std::min<int64_t>(left, 1000)));
        }
    }

private:
    IcmpSocket _socket;
};

class LinuxAsyncEchoHandle : public IcmpAsyncEchoHandle {
public:
    bool open() { return _socket.open(); }

    bool OpenSlot(uint64_t slot) override
    {
        _slots[slot] = Slot{};
        return true;
    }

    IcmpSendResult Send(uint64_t slot, uint32_t target, uint16_t sequence, const IcmpPayload &payload,
                        uint32_t timeoutMs) override
    {
        IcmpSendResult result;
        auto it = _slots.find(slot);
        if (it == _slots.end()) {
            result.error = icmp::kErrorInvalidParameter;
            return result;
        }
        const Sent sent = Sent::now();
        if (int error = _socket.send(target, sequence, payload); error != 0) {
            result.error = IcmpStatusFromErrno(error);
            return result;
        }
        Slot &s = it->second;
        s.inFlight = true;
        s.sequence = sequence;
        s.payload = payload;
        s.sent = sent;
        s.deadline = sent.at + std::chrono::milliseconds(timeoutMs);
        result.error = icmp::kErrorIoPending;
        return result;
    }

    PollState Poll(uint64_t slot) override
    {
        bool healthy = _socket.drain([this](const Incoming &incoming) { take(incoming); });
        auto it = _slots.find(slot);
        if (it == _slots.end() || !it->second.inFlight)
            return PollState::WaitFailed;
        Slot &s = it->second;
        if (!s.done && Clock::now() >= s.deadline) {
            s.done = true;
            s.result.error = icmp::kRequestTimedOut;
        }
        if (s.done)
            return PollState::Done;
        return healthy ? PollState::Pending : PollState::WaitFailed;
    }

    IcmpEchoResult Replies(uint64_t slot) override
    {
        auto it = _slots.find(slot);
        return it == _slots.end() ? IcmpEchoResult{} : it->second.result;
    }

    // Nothing of ours is owned by the system once the packet is sent: a slot
    // closes at once.
    void CloseSlot(uint64_t slot) override { _slots.erase(slot); }

private:
    struct Slot {
        bool inFlight = false;
        bool done = false;
        uint16_t sequence = 0;
        IcmpPayload payload = {};
        Sent sent;
        Clock::time_point deadline;
        IcmpEchoResult result;
    };

    void take(const Incoming &incoming)
    {
        Clock::time_point now = Clock::now();
        for (auto &[key, s] : _slots) {
            if (s.inFlight && !s.done && incoming.answers(s.sequence, s.payload)) {
                s.done = true;
                s.result.replyCount = 1;
                s.result.status = incoming.status;
                s.result.source = incoming.source;
                s.result.rttMs = incoming.rttMs(s.sent, now);
                return;
            }
        }
    }

    IcmpSocket _socket;
    std::map<uint64_t, Slot> _slots;
};

} // namespace

std::unique_ptr<IcmpEchoHandle> OpenIcmpEchoHandle()
{
    auto handle = std::make_unique<LinuxEchoHandle>();
    if (!handle->open())
        return nullptr;
    return handle;
}

std::unique_ptr<IcmpAsyncEchoHandle> OpenIcmpAsyncEchoHandle()
{
    auto handle = std::make_unique<LinuxAsyncEchoHandle>();
    if (!handle->open())
        return nullptr;
    return handle;
}

} // namespace vrel::platform
