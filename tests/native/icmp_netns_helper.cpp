// Runs the Linux echo service inside a private network namespace, where the
// ping-socket range can be opened without touching the machine's own
// settings, and with raw sockets forbidden: so the datagram ("ping") socket
// path is the one that answers. Prints one "key=value" line per finding.
// Exit 77: no private namespace can be made here.
#include "platform/icmp_echo.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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

bool setPingRange(const char *range)
{
    std::ofstream out("/proc/sys/net/ipv4/ping_group_range");
    out << range;
    out.flush();
    return bool(out);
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
    if (!bringLoopbackUp() || !dropRawSockets())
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
    return 0;
}
