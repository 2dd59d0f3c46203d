// ICMP echoes through the IP Helper echo service: IcmpSendEcho for
// synchronous echoes, IcmpSendEcho2 with one event per echo for pipelined ones.
#include "platform/icmp_echo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <map>

namespace vrel::platform {

namespace {

// One echo-reply record, the 8-byte payload and 8 further bytes for an ICMP
// error message: what the service asks for one reply.
constexpr DWORD kReplySize = sizeof(ICMP_ECHO_REPLY) + sizeof(IcmpPayload) + 8;

// IPAddr is in network byte order.
IPAddr toIpAddr(uint32_t address)
{
    // The host-order value is written most significant byte first, so 0x0A000001 lands in memory
    // as 0A 00 00 01, the network order the service expects.
    const uint8_t bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    IPAddr result;
    memcpy(&result, bytes, sizeof(result));
    return result;
}

uint32_t fromIpAddr(IPAddr address)
{
    uint8_t bytes[4];
    memcpy(bytes, &address, sizeof(bytes));
    // Reverses toIpAddr: the first byte in memory becomes the high byte of the result.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Reports only the first reply record's status, source and round-trip time, with replyCount
// telling how many replies came back; the buffer must hold at least one record.
IcmpEchoResult firstReply(const void *buffer, DWORD replyCount)
{
    IcmpEchoResult result;
    result.replyCount = replyCount;
    const auto *reply = static_cast<const ICMP_ECHO_REPLY *>(buffer);
    result.status = reply->Status;
    result.source = fromIpAddr(reply->Address);
    result.rttMs = reply->RoundTripTime;
    return result;
}

// Blocking echoes over one service handle, which this object owns and closes when destroyed.
class WindowsEchoHandle : public IcmpEchoHandle {
public:
    explicit WindowsEchoHandle(HANDLE handle) : _handle(handle) {}
    ~WindowsEchoHandle() override { ::IcmpCloseHandle(_handle); }

    IcmpEchoResult Echo(uint32_t target, uint16_t, const IcmpPayload &payload, uint32_t timeoutMs) override
    {
        // A mutable copy is passed because the service takes a non-const request buffer.
        IcmpPayload request = payload;
        alignas(ICMP_ECHO_REPLY) unsigned char reply[kReplySize] = {};
        DWORD count = ::IcmpSendEcho(_handle, toIpAddr(target), request.data(), WORD(request.size()), nullptr, reply,
                                     kReplySize, timeoutMs);
        // A zero count means no reply arrived; the result then carries only the error code.
        if (count == 0) {
            IcmpEchoResult result;
            result.error = ::GetLastError();
            return result;
        }
        return firstReply(reply, count);
    }

private:
    HANDLE _handle;
};

// Pipelined echoes keyed by caller-chosen slot ids. Each slot owns an event, a payload and a reply
// buffer that must stay in place while its echo is in flight, so slots are held by pointer and do
// not move when the map changes.
class WindowsAsyncEchoHandle : public IcmpAsyncEchoHandle {
public:
    explicit WindowsAsyncEchoHandle(HANDLE handle) : _handle(handle) {}
    ~WindowsAsyncEchoHandle() override
    {
        // Every slot is closed first, so in-flight echoes finish writing before their buffers and
        // the service handle go away.
        while (!_slots.empty())
            CloseSlot(_slots.begin()->first);
        ::IcmpCloseHandle(_handle);
    }

    bool OpenSlot(uint64_t slot) override
    {
        HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr)
            return false;
        auto entry = std::make_unique<Slot>();
        entry->event = event;
        _slots[slot] = std::move(entry);
        return true;
    }

    IcmpSendResult Send(uint64_t slot, uint32_t target, uint16_t, const IcmpPayload &payload,
                        uint32_t timeoutMs) override
    {
        IcmpSendResult result;
        auto it = _slots.find(slot);
        if (it == _slots.end()) {
            result.error = ERROR_INVALID_PARAMETER;
            return result;
        }
        Slot &s = *it->second;
        // The payload is kept in the slot because the service may still read it after Send
        // returns.
        s.payload = payload;
        DWORD count = ::IcmpSendEcho2(_handle, s.event, nullptr, nullptr, toIpAddr(target), s.payload.data(),
                                      WORD(s.payload.size()), nullptr, s.reply, kReplySize, timeoutMs);
        // A nonzero count means the echo finished at once, and its reply is returned directly.
        if (count != 0) {
            result.completed = true;
            result.result = firstReply(s.reply, count);
            return result;
        }
        result.error = ::GetLastError();
        // Only ERROR_IO_PENDING marks the slot as in flight, and Poll then watches its event.
        s.pending = result.error == ERROR_IO_PENDING;
        return result;
    }

    PollState Poll(uint64_t slot) override
    {
        auto it = _slots.find(slot);
        if (it == _slots.end())
            return PollState::WaitFailed;
        // A zero timeout only samples the event; because the event is manual-reset, it stays
        // signalled after Done is reported.
        switch (::WaitForSingleObject(it->second->event, 0)) {
        case WAIT_OBJECT_0:
            it->second->pending = false;
            return PollState::Done;
        case WAIT_TIMEOUT:
            return PollState::Pending;
        default:
            return PollState::WaitFailed;
        }
    }

    IcmpEchoResult Replies(uint64_t slot) override
    {
        auto it = _slots.find(slot);
        if (it == _slots.end())
            return {};
        // Call this after Poll returns Done; parsing turns the slot's raw buffer into reply
        // records in place.
        DWORD count = ::IcmpParseReplies(it->second->reply, kReplySize);
        if (count == 0) {
            IcmpEchoResult result;
            result.error = ::GetLastError();
            return result;
        }
        return firstReply(it->second->reply, count);
    }

    // The service writes into the slot's buffers until its event is signalled.
    void CloseSlot(uint64_t slot) override
    {
        auto it = _slots.find(slot);
        if (it == _slots.end())
            return;
        // A pending echo is waited for without a time limit before its buffers are freed.
        if (it->second->pending)
            ::WaitForSingleObject(it->second->event, INFINITE);
        ::CloseHandle(it->second->event);
        _slots.erase(it);
    }

private:
    struct Slot {
        HANDLE event = nullptr;
        IcmpPayload payload = {};
        alignas(ICMP_ECHO_REPLY) unsigned char reply[kReplySize] = {};
        bool pending = false;
    };

    HANDLE _handle;
    std::map<uint64_t, std::unique_ptr<Slot>> _slots;
};

} // namespace

std::unique_ptr<IcmpEchoHandle> OpenIcmpEchoHandle()
{
    HANDLE handle = ::IcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WindowsEchoHandle>(handle);
}

std::unique_ptr<IcmpAsyncEchoHandle> OpenIcmpAsyncEchoHandle()
{
    HANDLE handle = ::IcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<WindowsAsyncEchoHandle>(handle);
}

} // namespace vrel::platform
