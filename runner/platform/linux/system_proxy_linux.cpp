/*
 * Reads and writes the GNOME proxy settings in GSettings, calling GIO and GObject only through a
 * function table filled by dlopen and dlsym at first use. Each public call opens the main
 * `org.gnome.system.proxy` schema and its http, https, ftp and socks children through _openAll,
 * into a map keyed by "" and the child's name, bound to a key-file backend when one was made and
 * to GIO's default otherwise. Snapshot stores each user-set key as printed GVariant text; apply
 * writes the children before the mode, syncs and reads back; restore resets or parses each value
 * by its schema key's type, mode first, then syncs.
 */
#include "platform/linux/system_proxy_gsettings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <utility>

namespace vrel::platform {

namespace {

// The id of the main schema; a child's id appends "." and the child's name.
constexpr const char *kSchema = "org.gnome.system.proxy";

// Every key an apply changes, "<child>.<key>" or "<key>" for the main schema.
// The children are written before the mode, so a manual mode never points at
// half-written hosts.
const char *const kProxyKeys[] = {
    "http.host", "http.port", "https.host", "https.port", "ftp.host", "ftp.port", "socks.host", "socks.port", "mode",
};

// The GIO and GObject functions the settings need. GIO is loaded when the
// desktop's settings are first used, not with the program: its start does
// not wait for GIO and GObject, and most runs use them only to connect.
#define VREL_GIO_FUNCTIONS(X)                                                                                          \
    X(g_object_get)                                                                                                    \
    X(g_object_unref)                                                                                                  \
    X(g_keyfile_settings_backend_new)                                                                                  \
    X(g_settings_new_full)                                                                                             \
    X(g_settings_get_int)                                                                                              \
    X(g_settings_get_string)                                                                                           \
    X(g_settings_get_user_value)                                                                                       \
    X(g_settings_reset)                                                                                                \
    X(g_settings_set_int)                                                                                              \
    X(g_settings_set_string)                                                                                           \
    X(g_settings_set_value)                                                                                            \
    X(g_settings_sync)                                                                                                 \
    X(g_settings_schema_source_get_default)                                                                            \
    X(g_settings_schema_source_lookup)                                                                                 \
    X(g_settings_schema_has_key)                                                                                       \
    X(g_settings_schema_get_key)                                                                                       \
    X(g_settings_schema_key_get_value_type)                                                                            \
    X(g_settings_schema_key_unref)                                                                                     \
    X(g_settings_schema_unref)

// One pointer per function of the list, typed by its declaration in the GIO headers, so every call
// through the table is checked against its prototype. GLib's g_variant_*, g_free and g_error_free
// are called directly and are not in the table.
struct Gio {
#define VREL_GIO_POINTER(name) decltype(&::name) name = nullptr;
    VREL_GIO_FUNCTIONS(VREL_GIO_POINTER)
#undef VREL_GIO_POINTER
};

// Filled once by Load and never changed afterwards.
struct LoadedGio {
    Gio functions;
    std::string error; // empty once every function is found
};

// Loads GIO once, from whichever thread asks first; it stays loaded.
const LoadedGio &Load()
{
    // A function-local static runs this once even with concurrent first callers, and the library
    // handle is never closed, so the pointers stay valid for the whole run. RTLD_LOCAL keeps GIO's
    // symbols out of the program's global lookup.
    static const LoadedGio loaded = [] {
        LoadedGio result;
        void *library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char *reason = dlerror();
            result.error = std::string("GIO cannot be loaded: ") + (reason != nullptr ? reason : "unknown");
            return result;
        }
// Every name is looked up, but error records only the first one missing.
#define VREL_GIO_LOOKUP(name)                                                                                          \
    result.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                \
    if (result.functions.name == nullptr && result.error.empty())                                                      \
        result.error = "GIO has no " #name;
        VREL_GIO_FUNCTIONS(VREL_GIO_LOOKUP)
#undef VREL_GIO_LOOKUP
        return result;
    }();
    return loaded;
}

// The functions, when every one of them was found.
const Gio *Functions()
{
    const LoadedGio &loaded = Load();
    // nullptr when the library failed to load or any function is missing, so a caller never gets a
    // half-filled table.
    return loaded.error.empty() ? &loaded.functions : nullptr;
}

// Owns one GLib reference or allocation and gives it back with Release.
template<auto Release>
struct GDeleter {
    template<typename T>
    void operator()(T *p) const
    {
        Release(p);
    }
};

// The same for a GIO or GObject reference; such a reference exists only once
// GIO is loaded.
template<auto Release>
struct GioDeleter {
    // Release names a member of Gio; Load hands back the same table on every call.
    template<typename T>
    void operator()(T *p) const
    {
        (Load().functions.*Release)(p);
    }
};

using Settings = std::unique_ptr<GSettings, GioDeleter<&Gio::g_object_unref>>;
using SettingsBackend = std::unique_ptr<GSettingsBackend, GioDeleter<&Gio::g_object_unref>>;
using SettingsSchema = std::unique_ptr<GSettingsSchema, GioDeleter<&Gio::g_settings_schema_unref>>;
using SettingsSchemaKey = std::unique_ptr<GSettingsSchemaKey, GioDeleter<&Gio::g_settings_schema_key_unref>>;
using Variant = std::unique_ptr<GVariant, GDeleter<g_variant_unref>>;
using Error = std::unique_ptr<GError, GDeleter<g_error_free>>;
using Text = std::unique_ptr<gchar, GDeleter<g_free>>;

// With _gio null, every public call fails with the reason Load recorded.
class GSettingsSystemProxy : public SystemProxy {
public:
    explicit GSettingsSystemProxy(const std::string &keyfilePath) : _gio(Functions())
    {
        // The key-file backend keeps the settings under root path "/" of that file; with an empty
        // path, or when GIO failed to load, _backend stays null and GIO's default backend serves
        // the settings.
        if (_gio != nullptr && !keyfilePath.empty())
            _backend.reset(_gio->g_keyfile_settings_backend_new(keyfilePath.c_str(), "/", nullptr));
    }

    std::string backendName() const override { return "gsettings"; }

    SystemProxyResult snapshot(SystemProxySnapshot &out) override
    {
        std::string error;
        auto settings = _openAll(&error);
        if (settings.empty())
            return SystemProxyResult::failure(error);
        out = {backendName(), {}};
        for (const char *name : kProxyKeys) {
            auto [group, key] = _split(name);
            // g_settings_get_user_value gives null for a key the user never set, which becomes
            // nullopt; every group named in kProxyKeys is in the map, so at() finds it.
            Variant user(_gio->g_settings_get_user_value(settings.at(group).get(), key.c_str()));
            if (!user) {
                out.values.emplace_back(name, std::nullopt);
                continue;
            }
            // Printed without type annotations, so a mode of manual is stored as 'manual' and a
            // port of 1080 as 1080; restore parses the text back with the key's own type.
            Text text(g_variant_print(user.get(), FALSE));
            out.values.emplace_back(name, std::string(text.get()));
        }
        return SystemProxyResult::success();
    }

    SystemProxyResult current(SystemProxyTarget &out) override
    {
        std::string error;
        auto settings = _openAll(&error);
        if (settings.empty())
            return SystemProxyResult::failure(error);
        // A key the user never set reads as its schema default, and the mode's text comes back
        // verbatim as the target's mode.
        Text mode(_gio->g_settings_get_string(settings.at("").get(), "mode"));
        Text host(_gio->g_settings_get_string(settings.at("socks").get(), "host"));
        out = {mode.get(), host.get(), _gio->g_settings_get_int(settings.at("socks").get(), "port")};
        return SystemProxyResult::success();
    }

    SystemProxyResult apply(const std::string &host, int port) override
    {
        std::string error;
        auto settings = _openAll(&error);
        if (settings.empty())
            return SystemProxyResult::failure(error);
        // The core's inbound speaks SOCKS: every protocol goes there, so the
        // per-protocol hosts are cleared.
        for (const char *group : {"http", "https", "ftp"}) {
            _gio->g_settings_set_string(settings.at(group).get(), "host", "");
            _gio->g_settings_set_int(settings.at(group).get(), "port", 0);
        }
        // The socks child is written after the cleared ones and before the mode, in kProxyKeys
        // order.
        _gio->g_settings_set_string(settings.at("socks").get(), "host", host.c_str());
        _gio->g_settings_set_int(settings.at("socks").get(), "port", port);
        _gio->g_settings_set_string(settings.at("").get(), "mode", "manual");
        // Pending writes are flushed to the backend before the read-back below, which alone
        // decides the outcome.
        _gio->g_settings_sync();

        Text mode(_gio->g_settings_get_string(settings.at("").get(), "mode"));
        Text socksHost(_gio->g_settings_get_string(settings.at("socks").get(), "host"));
        int socksPort = _gio->g_settings_get_int(settings.at("socks").get(), "port");
        if (std::string(mode.get()) != "manual" || host != socksHost.get() || socksPort != port)
            return SystemProxyResult::failure("the desktop's settings store did not keep the proxy");
        return SystemProxyResult::success();
    }

    SystemProxyResult restore(const SystemProxySnapshot &snapshot) override
    {
        if (snapshot.backend != backendName())
            return SystemProxyResult::failure("snapshot of another backend: " + snapshot.backend);
        std::string error;
        auto settings = _openAll(&error);
        if (settings.empty())
            return SystemProxyResult::failure(error);
        // The mode first, so nothing points at the proxy while the rest is put back.
        std::vector<std::pair<std::string, std::optional<std::string>>> ordered;
        // Each mode entry is moved to the front; the others keep their snapshot order.
        for (const auto &entry : snapshot.values) {
            if (entry.first == "mode")
                ordered.insert(ordered.begin(), entry);
            else
                ordered.push_back(entry);
        }
        std::string failures;
        for (const auto &[name, value] : ordered) {
            auto [group, key] = _split(name);
            // A name whose group is not one of the opened schemas is named among the failures and
            // skipped.
            auto found = settings.find(group);
            if (found == settings.end()) {
                failures += " " + name;
                continue;
            }
            GSettings *s = found->second.get();
            if (!value) {
                // nullopt puts the key back to its schema default; the reset is not read back
                // afterwards.
                _gio->g_settings_reset(s, key.c_str());
                continue;
            }
            GSettingsSchema *schema = nullptr;
            // g_object_get hands out its own reference to the boxed schema, which schemaRef
            // releases on every path out of this iteration.
            _gio->g_object_get(s, "settings-schema", &schema, nullptr);
            SettingsSchema schemaRef(schema);
            // A key the schema lacks is refused before a schema key is fetched for it.
            if (schema == nullptr || !_gio->g_settings_schema_has_key(schema, key.c_str())) {
                failures += " " + name;
                continue;
            }
            SettingsSchemaKey schemaKey(_gio->g_settings_schema_get_key(schema, key.c_str()));
            // The text is parsed as the schema key's type, so a port's 1080 becomes an int again,
            // and text that does not fit the type, such as 'manual' for a port, fails to parse.
            GError *parseError = nullptr;
            // A parsed value is not floating: setting it does not take it.
            Variant parsed(g_variant_parse(_gio->g_settings_schema_key_get_value_type(schemaKey.get()), value->c_str(),
                                           nullptr, nullptr, &parseError));
            // The parse error's message is not used; the error is only freed.
            Error errorRef(parseError);
            if (!parsed || !_gio->g_settings_set_value(s, key.c_str(), parsed.get()))
                failures += " " + name;
        }
        // One sync covers every set and reset before returning.
        _gio->g_settings_sync();
        if (!failures.empty())
            return SystemProxyResult::failure("could not restore:" + failures);
        return SystemProxyResult::success();
    }

private:
    // "socks.port" gives {"socks", "port"} and "mode", without a dot, gives {"", "mode"}.
    static std::pair<std::string, std::string> _split(const std::string &name)
    {
        size_t dot = name.find('.');
        if (dot == std::string::npos)
            return {"", name};
        return {name.substr(0, dot), name.substr(dot + 1)};
    }

    // The main schema under "" and its children by name; empty with the
    // reason when the schemas are not installed.
    std::map<std::string, Settings> _openAll(std::string *error)
    {
        // Fresh GSettings objects on every call, released when the caller's map is destroyed.
        std::map<std::string, Settings> all;
        if (_gio == nullptr) {
            *error = Load().error;
            return {};
        }
        GSettingsSchemaSource *source = _gio->g_settings_schema_source_get_default();
        if (source == nullptr) {
            *error = "no GSettings schemas are installed";
            return {};
        }
        // Stops at the first missing schema; the objects already opened are released along with
        // all.
        for (const char *group : {"", "http", "https", "ftp", "socks"}) {
            std::string id = *group == '\0' ? std::string(kSchema) : std::string(kSchema) + "." + group;
            // TRUE makes the lookup also search the source's parents.
            SettingsSchema schema(_gio->g_settings_schema_source_lookup(source, id.c_str(), TRUE));
            if (!schema) {
                *error = "GSettings schema " + id + " is not installed";
                return {};
            }
            // A null _backend makes GIO use its default backend.
            all.emplace(group, Settings(_gio->g_settings_new_full(schema.get(), _backend.get(), nullptr)));
        }
        return all;
    }

    // nullptr when GIO could not be loaded in full.
    const Gio *_gio;
    // The owned key-file backend, or null for GIO's default.
    SettingsBackend _backend;
};

} // namespace

std::unique_ptr<SystemProxy> CreateGSettingsSystemProxy(const std::string &keyfilePath)
{
    return std::make_unique<GSettingsSystemProxy>(keyfilePath);
}

// Loads GIO on the first call, like the backend itself; returns false at the first failure, with
// no reason given.
bool GnomeProxySchemasInstalled()
{
    const Gio *gio = Functions();
    if (gio == nullptr)
        return false;
    GSettingsSchemaSource *source = gio->g_settings_schema_source_get_default();
    if (source == nullptr)
        return false;
    // The suffixes carry their dot here, unlike the group names that _openAll joins with ".".
    for (const char *group : {"", ".http", ".https", ".ftp", ".socks"}) {
        SettingsSchema schema(
            gio->g_settings_schema_source_lookup(source, (std::string(kSchema) + group).c_str(), TRUE));
        if (!schema)
            return false;
    }
    return true;
}

} // namespace vrel::platform
