/*
 * Answers two questions through Linux kernel interfaces. FindBestRouteInterface sends one request
 * over a route netlink socket to learn which interface the kernel would use to reach an IPv4
 * address. ReadInterfaceEntry turns an interface index, such as the one that lookup returns, into
 * its name and reads what kind of interface it is from its /sys/class/net folder. Every failure,
 * from a missing file to an unanswered request, ends in std::nullopt.
 */
#include "platform/linux/route_info_linux.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace vrel::platform {

namespace {

// Link types of /sys/class/net/<if>/type.
constexpr int kArphrdEther = 1;
constexpr int kArphrdPpp = 512;
constexpr int kArphrdTunnel = 768;
constexpr int kArphrdTunnel6 = 769;
constexpr int kArphrdLoopback = 772;
constexpr int kArphrdSit = 776;
constexpr int kArphrdIpGre = 778;
constexpr int kArphrdNone = 65534;

bool exists(const std::string &path)
{
    struct stat info;
    // lstat does not follow the link, so a sysfs symlink such as device counts as present even
    // when its target cannot be reached.
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> readLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // getline already drops the newline; trailing carriage returns and spaces go too, so a
    // comparison such as operstate == "up" still holds.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool isWwan(const std::string &interfaceDir)
{
    std::ifstream in(interfaceDir + "/uevent");
    std::string line;
    // Only an exact DEVTYPE=wwan line marks the interface; a missing uevent file reads as no lines
    // and gives false.
    while (std::getline(in, line)) {
        if (line == "DEVTYPE=wwan")
            return true;
    }
    return false;
}

class NetlinkSocket {
public:
    // Holds -1 when the socket cannot be made, and the destructor closes only a real descriptor.
    NetlinkSocket() : _fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int fd() const { return _fd; }

private:
    int _fd;
};

} // namespace

std::optional<uint32_t> FindBestRouteInterface(uint32_t target)
{
    NetlinkSocket socket;
    if (socket.fd() < 0)
        return std::nullopt;
    // The one-second receive limit keeps recv from waiting forever; the setsockopt result is not
    // checked, so if it fails the wait has no bound.
    timeval limit{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));

    struct {
        nlmsghdr header;
        rtmsg route;
        alignas(NLMSG_ALIGNTO) uint8_t attributes[RTA_SPACE(sizeof(uint32_t))];
    } request{};
    // The message is the header, the route message and one RTA_DST attribute holding the four-byte
    // address; without NLM_F_DUMP the kernel answers with the single route it would choose for
    // this /32 destination.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(uint32_t));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    auto *destination = reinterpret_cast<rtattr *>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(sizeof(uint32_t));
    // target arrives in host order, and the attribute needs network order.
    uint32_t address = htonl(target);
    std::memcpy(RTA_DATA(destination), &address, sizeof(address));

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof(kernel)) < 0)
        return std::nullopt;

    alignas(nlmsghdr) uint8_t buffer[8192];
    ssize_t size;
    do {
        size = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
    } while (size < 0 && errno == EINTR);
    if (size <= 0)
        return std::nullopt;

    int remaining = int(size);
    for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // Only the reply to sequence 1 counts; an NLMSG_ERROR answer is skipped, and the loop then
        // ends in nullopt.
        if (header->nlmsg_seq != 1 || header->nlmsg_type != RTM_NEWROUTE)
            continue;
        auto *route = static_cast<rtmsg *>(NLMSG_DATA(header));
        // Route types other than unicast and local, such as unreachable or blackhole, name no
        // interface to send from.
        if (route->rtm_type != RTN_UNICAST && route->rtm_type != RTN_LOCAL)
            return std::nullopt;
        int attributesSize = int(RTM_PAYLOAD(header));
        for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, attributesSize);
             attribute = RTA_NEXT(attribute, attributesSize)) {
            // The first output-interface attribute large enough for a 32-bit index gives the
            // result; a route without one yields nullopt.
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
                uint32_t index;
                std::memcpy(&index, RTA_DATA(attribute), sizeof(index));
                return index;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<InterfaceEntry> ReadInterfaceEntryFromSysfs(const std::string &interfaceDir)
{
    std::optional<std::string> linkType = readLine(interfaceDir + "/type");
    if (!linkType)
        return std::nullopt;
    int arphrd = 0;
    std::istringstream parse(*linkType);
    // A type file that does not parse as a number means the folder is not treated as an interface.
    if (!(parse >> arphrd))
        return std::nullopt;

    InterfaceEntry entry;
    entry.operationalUp = readLine(interfaceDir + "/operstate").value_or("") == "up";
    entry.hardware = exists(interfaceDir + "/device");
    // The uevent and wireless markers are tested before the link type, so an interface with link
    // type 1 and a wireless folder becomes kIeee80211, not kEthernet.
    if (isWwan(interfaceDir))
        entry.type = iftype::kWwanPp;
    else if (exists(interfaceDir + "/wireless") || exists(interfaceDir + "/phy80211"))
        entry.type = iftype::kIeee80211;
    else if (arphrd == kArphrdEther)
        entry.type = iftype::kEthernet;
    else if (arphrd == kArphrdLoopback)
        entry.type = iftype::kSoftwareLoopback;
    else if (arphrd == kArphrdPpp)
        entry.type = iftype::kPpp;
    else if (arphrd == kArphrdTunnel || arphrd == kArphrdTunnel6 || arphrd == kArphrdSit || arphrd == kArphrdIpGre ||
             arphrd == kArphrdNone)
        entry.type = iftype::kTunnel;
    else
        entry.type = iftype::kOther;
    return entry;
}

std::optional<InterfaceEntry> ReadInterfaceEntry(uint32_t interfaceIndex)
{
    char name[IF_NAMESIZE] = {};
    // An index with no current interface gives nullopt.
    if (::if_indextoname(interfaceIndex, name) == nullptr)
        return std::nullopt;
    return ReadInterfaceEntryFromSysfs(std::string("/sys/class/net/") + name);
}

} // namespace vrel::platform
