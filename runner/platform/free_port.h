#pragma once

namespace vrel::platform {

// Whether a TCP listener that reuses the address (as the proxy core's does)
// can listen on 127.0.0.1:port right now: a port with only connections in
// TIME_WAIT is free, one another socket listens on is not. Ports outside
// 1..65535 are never free.
bool IsLoopbackTcpPortFree(int port);

} // namespace vrel::platform
