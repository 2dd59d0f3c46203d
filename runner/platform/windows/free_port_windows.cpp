/*
 * Checks whether a TCP port on the IPv4 loopback address can be bound at this moment by binding a
 * throwaway socket and closing it at once. Ports outside 1 to 65535 and Winsock start-up failures
 * count as not free.
 */
#include "platform/free_port.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vrel::platform {

bool IsLoopbackTcpPortFree(int port)
{
    if (port < 1 || port > 65535)
        return false;
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    bool free = false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        free = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::closesocket(s);
    }
    ::WSACleanup();
    return free;
}

} // namespace vrel::platform
