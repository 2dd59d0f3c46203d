#pragma once

// Puts the desktop parts of the library to work on the program's window: the
// window facility on the engine's window, the window set-up and the resize
// after the first frame as start-up steps, the close-to-tray flow as the
// window's listener. Besides, the media views' network cache and thumbnails
// on the engine, and the click targets' way to the tab shell.

namespace vrel::engine {
class Engine;
} // namespace vrel::engine

namespace DesktopShell {

void install(vrel::engine::Engine *engine);

} // namespace DesktopShell
