#include "plugin_registrant.h"

#include "engine/engine.h"

void RegisterPlugins(vrel::engine::Engine *engine)
{
    // Connectivity, the web view, the unique id, the key-value store, screens,
    // the tray, the URL launcher, video and window management are Qt modules
    // that the application library uses directly; they take a registrar each so
    // that they stand in the engine under their names, in this order.
    static const char *const kPlugins[] = {
        "connectivity", "web_view", "unique_id",    "kv_store",     "permissions",    "screen",
        "share",        "tray",     "url_launcher", "video_player", "window_manager",
    };
    for (const char *name : kPlugins)
        engine->registrarForPlugin(name);
}
