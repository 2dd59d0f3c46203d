#pragma once

// The contract between the program and the application library: the library
// exports one C entry point under this name. The program calls it once, on the
// main thread, after the view is attached to the window.

namespace vrel::engine {
class Engine;
}

extern "C" {
using VrelAppEntryPoint = void (*)(vrel::engine::Engine *engine, int argc, const char *const *argv);
}

namespace vrel::engine {
inline constexpr const char *kAppEntrySymbol = "vrel_app_main";
}
