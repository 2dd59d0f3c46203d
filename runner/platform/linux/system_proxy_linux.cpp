#include "platform/linux/system_proxy_gsettings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <map>
#include <memory>
#include <utility>

namespace vrel::platform {

namespace {

constexpr const char *kSchema = "org.gnome.system.proxy";

// Every key an apply changes, "<child>.<key>" or "<key>" for the main schema.
// The children are written before the mode, so a manual mode never points at
// half-written hosts.
const char *const kProxyKeys[] = {
    "http.host", "http.port", "https.host", "https.port", "ftp.host", "ftp.port", "socks.host", "socks.port", "mode",
};

// Owns one GLib reference or allocation and gives it back with Release.
template<auto Release>
struct GDeleter {
    template<typename T>
    void operator()(T *p) const
    {
        Release(p);
    }
};

using Settings = std::unique_ptr<GSettings, GDeleter<g_object_unref>>;
using SettingsBackend = std::unique_ptr<GSettingsBackend, GDeleter<g_object_unref>>;
using SettingsSchema = std::unique_ptr<GSettingsSchema, GDeleter<g_settings_schema_unref>>;
using SettingsSchemaKey = std::unique_ptr<GSettingsSchemaKey, GDeleter<g_settings_schema_key_unref>>;
using Variant = std::unique_ptr<GVariant, GDeleter<g_variant_unref>>;
using Error = std::unique_ptr<GError, GDeleter<g_error_free>>;
using Text = std::unique_ptr<gchar, GDeleter<g_free>>;

class GSettingsSystemProxy : public SystemProxy {
public:
    explicit GSettingsSystemProxy(const std::string &keyfilePath)
    {
        if (!keyfilePath.empty())
            _backend.reset(g_keyfile_settings_backend_new(keyfilePath.c_str(), "/", nullptr));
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
            Variant user(g_settings_get_user_value(settings.at(group).get(), key.c_str()));
            if (!user) {
                out.values.emplace_back(name, std::nullopt);
                continue;
            }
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
        Text mode(g_settings_get_string(settings.at("").get(), "mode"));
        Text host(g_settings_get_string(settings.at("socks").get(), "host"));
        out = {mode.get(), host.get(), g_settings_get_int(settings.at("socks").get(), "port")};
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
            g_settings_set_string(settings.at(group).get(), "host", "");
            g_settings_set_int(settings.at(group).get(), "port", 0);
        }
        g_settings_set_string(settings.at("socks").get(), "host", host.c_str());
        g_settings_set_int(settings.at("socks").get(), "port", port);
        g_settings_set_string(settings.at("").get(), "mode", "manual");
        g_settings_sync();

        Text mode(g_settings_get_string(settings.at("").get(), "mode"));
        Text socksHost(g_settings_get_string(settings.at("socks").get(), "host"));
        int socksPort = g_settings_get_int(settings.at("socks").get(), "port");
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
        for (const auto &entry : snapshot.values) {
            if (entry.first == "mode")
                ordered.insert(ordered.begin(), entry);
            else
                ordered.push_back(entry);
        }
        std::string failures;
        for (const auto &[name, value] : ordered) {
            auto [group, key] = _split(name);
            auto found = settings.find(group);
            if (found == settings.end()) {
                failures += " " + name;
                continue;
            }
            GSettings *s = found->second.get();
            if (!value) {
                g_settings_reset(s, key.c_str());
                continue;
            }
            GSettingsSchema *schema = nullptr;
            g_object_get(s, "settings-schema", &schema, nullptr);
            SettingsSchema schemaRef(schema);
            if (schema == nullptr || !g_settings_schema_has_key(schema, key.c_str())) {
                failures += " " + name;
                continue;
            }
            SettingsSchemaKey schemaKey(g_settings_schema_get_key(schema, key.c_str()));
            GError *parseError = nullptr;
            // A parsed value is not floating: setting it does not take it.
            Variant parsed(g_variant_parse(g_settings_schema_key_get_value_type(schemaKey.get()), value->c_str(),
                                           nullptr, nullptr, &parseError));
            Error errorRef(parseError);
            if (!parsed || !g_settings_set_value(s, key.c_str(), parsed.get()))
                failures += " " + name;
        }
        g_settings_sync();
        if (!failures.empty())
            return SystemProxyResult::failure("could not restore:" + failures);
        return SystemProxyResult::success();
    }

private:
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
        std::map<std::string, Settings> all;
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (source == nullptr) {
            *error = "no GSettings schemas are installed";
            return {};
        }
        for (const char *group : {"", "http", "https", "ftp", "socks"}) {
            std::string id = *group == '\0' ? std::string(kSchema) : std::string(kSchema) + "." + group;
            SettingsSchema schema(g_settings_schema_source_lookup(source, id.c_str(), TRUE));
            if (!schema) {
                *error = "GSettings schema " + id + " is not installed";
                return {};
            }
            all.emplace(group, Settings(g_settings_new_full(schema.get(), _backend.get(), nullptr)));
        }
        return all;
    }

    SettingsBackend _backend;
};

} // namespace

std::unique_ptr<SystemProxy> CreateGSettingsSystemProxy(const std::string &keyfilePath)
{
    return std::make_unique<GSettingsSystemProxy>(keyfilePath);
}

bool GnomeProxySchemasInstalled()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return false;
    for (const char *group : {"", ".http", ".https", ".ftp", ".socks"}) {
        SettingsSchema schema(g_settings_schema_source_lookup(source, (std::string(kSchema) + group).c_str(), TRUE));
        if (!schema)
            return false;
    }
    return true;
}

} // namespace vrel::platform
