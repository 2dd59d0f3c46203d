#include "system_proxy_session.h"

#include "debug_log.h"
#include "platform/program_instance.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace proxy_plugin {

using vrel::platform::SystemProxyResult;
using vrel::platform::SystemProxySnapshot;

std::optional<SystemProxyMarker> ReadSystemProxyMarker(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!doc.is_object() || !doc.contains("pid") || !doc["pid"].is_number_integer() || !doc.contains("backend")
        || !doc["backend"].is_string() || !doc.contains("values") || !doc["values"].is_array())
        return std::nullopt;
    SystemProxyMarker marker;
    marker.processId = doc["pid"].get<int64_t>();
    marker.saved.backend = doc["backend"].get<std::string>();
    for (const auto &entry : doc["values"]) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()
            || !(entry[1].is_string() || entry[1].is_null()))
            return std::nullopt;
        std::optional<std::string> value;
        if (entry[1].is_string())
            value = entry[1].get<std::string>();
        marker.saved.values.emplace_back(entry[0].get<std::string>(), value);
    }
    return marker;
}

bool WriteSystemProxyMarker(const std::string &path, const SystemProxyMarker &marker)
{
    nlohmann::ordered_json doc;
    doc["pid"] = marker.processId;
    doc["backend"] = marker.saved.backend;
    doc["values"] = nlohmann::ordered_json::array();
    for (const auto &[key, value] : marker.saved.values)
        doc["values"].push_back({key, value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json()});
    std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

SystemProxySession::SystemProxySession(vrel::platform::SystemProxy &backend, std::string markerPath)
    : _backend(backend), _markerPath(std::move(markerPath))
{
}

SystemProxyResult SystemProxySession::apply(const std::string &host, int port)
{
    if (!_saved) {
        std::optional<SystemProxyMarker> left;
        if (!_markerPath.empty())
            left = ReadSystemProxyMarker(_markerPath);
        if (left && left->saved.backend == _backend.backendName()
            && !vrel::platform::IsAnotherInstanceRunning(left->processId)) {
            _saved = left->saved;
        } else {
            SystemProxySnapshot current;
            SystemProxyResult read = _backend.snapshot(current);
            if (!read.ok)
                return SystemProxyResult::failure("cannot read the current proxy settings: " + read.error);
            _saved = std::move(current);
        }
        if (!_markerPath.empty()
            && !WriteSystemProxyMarker(_markerPath, {vrel::platform::CurrentProcessId(), *_saved}))
            DebugLog("[SystemProxy] Warning: cannot write " + _markerPath + "\n");
    }
    SystemProxyResult applied = _backend.apply(host, port);
    if (!applied.ok) {
        // Leave nothing half-changed behind.
        restore();
    }
    return applied;
}

SystemProxyResult SystemProxySession::restore()
{
    if (!_saved)
        return SystemProxyResult::success();
    SystemProxyResult restored = _backend.restore(*_saved);
    if (!restored.ok)
        return restored;
    _saved.reset();
    if (!_markerPath.empty())
        QFile::remove(QString::fromStdString(_markerPath));
    return restored;
}

void RestoreStaleSystemProxy(vrel::platform::SystemProxy &backend, const std::string &markerPath)
{
    std::optional<SystemProxyMarker> left = ReadSystemProxyMarker(markerPath);
    if (!left)
        return;
    if (vrel::platform::IsAnotherInstanceRunning(left->processId)) {
        DebugLog("[SystemProxy] The proxy settings belong to a running instance; left as they are\n");
        return;
    }
    SystemProxyResult restored = backend.restore(left->saved);
    if (!restored.ok) {
        DebugLog("[SystemProxy] Restoring the proxy settings of an earlier run failed: " + restored.error + "\n");
        return;
    }
    QFile::remove(QString::fromStdString(markerPath));
    DebugLog("[SystemProxy] Restored the proxy settings that an earlier run left set\n");
}

} // namespace proxy_plugin
