#pragma once

namespace vrel::platform {

// Whether a TCP socket can bind 127.0.0.1:port right now. Ports outside
// 1..65535 are never free.
bool IsLoopbackTcpPortFree(int port);

} // namespace vrel::platform
