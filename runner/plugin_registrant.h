#pragma once

namespace vrel::engine {
class Engine;
}

// Registers the program's plug-ins with the engine, each under its own name.
void RegisterPlugins(vrel::engine::Engine *engine);
