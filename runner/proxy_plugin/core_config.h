#pragma once

#include <string>

namespace proxy_plugin {

// The configuration as the core gets it. Every inbound listens on loopback
// only, whatever the node's configuration says, so no LAN peer can use the
// local proxy; and the inbound tagged "socksIn" listens on `port`, the port the
// system proxy points at. A text that is not a JSON object goes unchanged (the
// core answers for it).
std::string PrepareCoreConfig(const std::string &config, int port);

} // namespace proxy_plugin
