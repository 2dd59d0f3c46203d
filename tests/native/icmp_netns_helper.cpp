// Runs the Linux echo service inside a private network namespace, where the
// ping-socket range can be opened without touching the machine's own
// settings, and with raw sockets forbidden: so the datagram ("ping") socket
// path is the one that answers. A raw socket opened before the right was
// dropped plays the network: with the namespace's own echo answers off, it
// sees each echo request and sends back ICMP messages about it and its reply.
// Prints one "key=value" line per finding.
// Exit 77: no private namespace can be made here.
#include "platform/icmp_echo.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vrel::platform;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

bool bringLoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

bool dropRawSockets()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_NET_RAW);
    data[0].permitted &= ~(1u << CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool writeSetting(const char *path, const char *value)
{
    std::ofstream out(path);
    out << value;
    out.flush();
    return bool(out);
}

bool setPingRange(const char *range)
{
    return writeSetting("/proc/sys/net/ipv4/ping_group_range", range);
}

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

// An ICMP message to loopback; the kernel adds the IP header.
bool sendIcmp(int raw, std::vector<uint8_t> message)
{
    message[2] = message[3] = 0;
    uint16_t sum = checksum(message.data(), message.size());
    message[2] = uint8_t(sum >> 8);
    message[3] = uint8_t(sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    return ::sendto(raw, message.data(), message.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) ==
           ssize_t(message.size());
}

// The next echo request with this sequence number that the raw socket sees,
// IP header included; empty when none comes within a second.
std::vector<uint8_t> awaitEchoRequest(int raw, uint16_t sequence)
{
    for (int i = 0; i < 100; ++i) {
        pollfd ready{raw, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        uint8_t packet[1500];
        ssize_t size = ::recv(raw, packet, sizeof(packet), 0);
        if (size < 20)
            continue;
        size_t header = size_t(packet[0] & 0x0f) * 4;
        if (size_t(size) < header + 16)
            continue;
        const uint8_t *icmp = packet + header;
        if (icmp[0] == ICMP_ECHO && (icmp[6] << 8 | icmp[7]) == sequence)
            return std::vector<uint8_t>(packet, packet + size);
    }
    return {};
}

// One echo of loopback that the raw socket answers: first with an ICMP
// message of `type` and `code` about the request, then, when `thenReply`,
// with the echo reply. Prints replies, status and error of the echo.
void echoAnsweredBy(IcmpEchoHandle &handle, int raw, const char *name, uint8_t type, uint8_t code, bool thenReply,
                    uint16_t sequence)
{
    auto echo = std::async(std::launch::async, [&] { return handle.Echo(kLoopback, sequence, {7, 7}, 2000); });
    std::vector<uint8_t> request = awaitEchoRequest(raw, sequence);
    bool sent = !request.empty();
    if (sent) {
        size_t header = size_t(request[0] & 0x0f) * 4;
        // The message quotes the request's IP header and its first 8 bytes.
        std::vector<uint8_t> message = {type, code, 0, 0, 0x7f, 0, 0, 1};
        message.insert(message.end(), request.begin(), request.begin() + long(header + 8));
        sent = sendIcmp(raw, message);
        if (thenReply) {
            std::vector<uint8_t> reply(request.begin() + long(header), request.end());
            reply[0] = ICMP_ECHOREPLY;
            sent = sent && sendIcmp(raw, reply);
        }
    }
    IcmpEchoResult result = echo.get();
    std::printf("%s=%d %u %u %u\n", name, int(sent), result.replyCount, result.status, result.error);
}

void print(const char *key, long value)
{
    std::printf("%s=%ld\n", key, value);
}

} // namespace

int main()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return 77;
    if (!bringLoopbackUp())
        return 77;
    int network = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (network < 0 || !dropRawSockets())
        return 77;
    int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    print("raw-socket", raw >= 0);

    if (!setPingRange("1 0"))
        return 77;
    print("handle-when-closed", OpenIcmpEchoHandle() != nullptr);

    if (!setPingRange("0 2147483647"))
        return 77;
    auto handle = OpenIcmpEchoHandle();
    print("handle-when-open", handle != nullptr);
    if (!handle)
        return 1;
    IcmpEchoResult echo = handle->Echo(kLoopback, 1, {1}, 1000);
    print("echo-replies", echo.replyCount);
    print("echo-status", echo.status);
    print("echo-from-target", echo.source == kLoopback);
    // No route at all in this namespace: the send itself is refused.
    IcmpEchoResult unroutable = handle->Echo(0xCB007101, 2, {2}, 100);
    print("unroutable-replies", unroutable.replyCount);
    print("unroutable-error", unroutable.error);

    auto async = OpenIcmpAsyncEchoHandle();
    if (!async)
        return 1;
    for (uint64_t slot = 0; slot < 2; ++slot) {
        async->OpenSlot(slot);
        print("async-send", async->Send(slot, kLoopback, uint16_t(slot), {uint8_t(slot)}, 1000).error);
    }
    int done = 0;
    for (uint64_t slot : {1, 0}) {
        for (int i = 0; i < 1000 && async->Poll(slot) == IcmpAsyncEchoHandle::PollState::Pending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        IcmpEchoResult replies = async->Replies(slot);
        done += replies.replyCount == 1 && replies.status == icmp::kSuccess && replies.source == kLoopback;
        async->CloseSlot(slot);
    }
    print("async-answered", done);

    // Advice on the way is no answer: the echo waits for its reply. A message
    // that ends an echo answers it with its status.
    if (!writeSetting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        return 1;
    echoAnsweredBy(*handle, network, "redirect-then-reply", ICMP_REDIRECT, ICMP_REDIR_HOST, true, 10);
    echoAnsweredBy(*handle, network, "source-quench-then-reply", ICMP_SOURCE_QUENCH, 0, true, 11);
    echoAnsweredBy(*handle, network, "host-unreachable", ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, false, 12);
    echoAnsweredBy(*handle, network, "ttl-exceeded", ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, false, 13);
    return 0;
}
