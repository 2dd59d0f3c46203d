/*
 * Saves the desktop's proxy settings before the program first points the proxy at the core, and
 * puts them back afterwards. The settings are kept in memory and also in a JSON marker file, so
 * that a later run can undo what an ended run left behind. apply reads a leftover marker; when the
 * desktop still holds exactly the target that marker set, it takes the marker's saved settings as
 * the user's, and otherwise it takes a fresh snapshot. It writes its own marker before it changes
 * anything. restore, and a failed apply, go through _putBack, which drops the saved settings and
 * the marker only when the restore succeeds. RestoreStaleSystemProxy does the same undo at
 * start-up for a marker whose process no longer runs.
 */
#include "system_proxy_session.h"

#include "debug_log.h"
#include "platform/program_instance.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace proxy_plugin {

using vrel::platform::SystemProxyResult;
using vrel::platform::SystemProxySnapshot;
using vrel::platform::SystemProxyTarget;

namespace {

std::string Describe(const SystemProxyTarget &target)
{
    return target.mode + " " + target.host + ":" + std::to_string(target.port);
}

} // namespace

std::optional<SystemProxyMarker> ReadSystemProxyMarker(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // Parsing with exceptions off turns malformed text into a discarded value, which fails
    // is_object, so the function returns nullopt.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Every field's type is checked before any get, so a marker of the wrong shape is ignored as a
    // whole instead of throwing.
    if (!doc.is_object() || !doc.contains("pid") || !doc["pid"].is_number_integer() || !doc.contains("backend") ||
        !doc["backend"].is_string() || !doc.contains("values") || !doc["values"].is_array() || !doc.contains("set") ||
        !doc["set"].is_object())
        return std::nullopt;
    const nlohmann::json &set = doc["set"];
    if (!set.contains("mode") || !set["mode"].is_string() || !set.contains("host") || !set["host"].is_string() ||
        !set.contains("port") || !set["port"].is_number_integer())
        return std::nullopt;
    SystemProxyMarker marker;
    marker.processId = doc["pid"].get<int64_t>();
    marker.saved.backend = doc["backend"].get<std::string>();
    marker.set = {set["mode"].get<std::string>(), set["host"].get<std::string>(), set["port"].get<int>()};
    // Each entry must be a [key, value] pair in which null stands for an unset value; ["k", null]
    // gives key "k" with an empty optional. A single bad entry rejects the whole marker.
    for (const auto &entry : doc["values"]) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
            !(entry[1].is_string() || entry[1].is_null()))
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
    doc["set"] = {{"mode", marker.set.mode}, {"host", marker.set.host}, {"port", marker.set.port}};
    // The replace handler substitutes invalid UTF-8 instead of throwing in dump.
    std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // QSaveFile writes to a temporary file and renames it on commit, so the marker on disk is
    // either the old one or the whole new one.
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
    // Settings are saved only on the first apply. Later applies, such as one for a new port, keep
    // the settings from before the first change.
    if (!_saved) {
        std::optional<SystemProxyMarker> left;
        if (!_markerPath.empty())
            left = ReadSystemProxyMarker(_markerPath);
        SystemProxyTarget now;
        // Only a marker from the same backend, with the desktop holding exactly its set target,
        // counts as a leftover.
        if (left && left->saved.backend == _backend.backendName() && _backend.current(now).ok && now == left->set) {
            // The proxy is the marker's run's (ended or still going), never the user's own.
            _saved = left->saved;
        } else {
            SystemProxySnapshot current;
            SystemProxyResult read = _backend.snapshot(current);
            if (!read.ok)
                return SystemProxyResult::failure("cannot read the current proxy settings: " + read.error);
            _saved = std::move(current);
        }
    }
    _set = {"manual", host, port};
    // The marker goes to disk before the desktop changes, so a run that ends abruptly still leaves
    // the settings to put back. A failed write is only logged.
    if (!_markerPath.empty() &&
        !WriteSystemProxyMarker(_markerPath, {vrel::platform::CurrentProcessId(), *_saved, _set}))
        DebugLog("[SystemProxy] Warning: cannot write " + _markerPath + "\n");
    SystemProxyResult applied = _backend.apply(host, port);
    if (!applied.ok) {
        // Leave nothing half-changed behind.
        _putBack();
    }
    return applied;
}

SystemProxyResult SystemProxySession::restore()
{
    if (!_saved)
        return SystemProxyResult::success();
    SystemProxyTarget now;
    SystemProxyResult read = _backend.current(now);
    if (!read.ok)
        return SystemProxyResult::failure("cannot read the current proxy settings: " + read.error);
    // The desktop no longer shows what apply set, so the settings are treated as the user's newer
    // choice.
    if (now != _set) {
        DebugLog("[SystemProxy] The proxy was changed to " + Describe(now) + " since it was set; left as it is\n");
        _saved.reset();
        _removeOwnMarker();
        return SystemProxyResult::success();
    }
    return _putBack();
}

SystemProxyResult SystemProxySession::_putBack()
{
    // On failure, _saved and the marker stay, so the next restore can try again.
    SystemProxyResult restored = _backend.restore(*_saved);
    if (!restored.ok)
        return restored;
    _saved.reset();
    _removeOwnMarker();
    return restored;
}

void SystemProxySession::_removeOwnMarker()
{
    if (_markerPath.empty())
        return;
    // Another instance may have taken the proxy over since; its marker stays.
    std::optional<SystemProxyMarker> marker = ReadSystemProxyMarker(_markerPath);
    // A marker that cannot be read is removed too; only a readable marker from another process is
    // kept.
    if (!marker || marker->processId == vrel::platform::CurrentProcessId())
        QFile::remove(QString::fromStdString(_markerPath));
}

void RestoreStaleSystemProxy(vrel::platform::SystemProxy &backend, const std::string &markerPath)
{
    std::optional<SystemProxyMarker> left = ReadSystemProxyMarker(markerPath);
    if (!left)
        return;
    // A marker whose process still runs keeps both the marker and the desktop settings as they
    // are.
    if (vrel::platform::IsAnotherInstanceRunning(left->processId)) {
        DebugLog("[SystemProxy] The proxy settings belong to a running instance; left as they are\n");
        return;
    }
    SystemProxyTarget now;
    SystemProxyResult read = backend.current(now);
    if (!read.ok) {
        DebugLog("[SystemProxy] Reading the proxy settings failed: " + read.error + "\n");
        return;
    }
    // A changed proxy, or a marker from another backend, only loses its marker; nothing is
    // restored.
    if (left->saved.backend != backend.backendName() || now != left->set) {
        QFile::remove(QString::fromStdString(markerPath));
        DebugLog("[SystemProxy] The proxy was changed to " + Describe(now) +
                 " after an earlier run set it; left as it is\n");
        return;
    }
    SystemProxyResult restored = backend.restore(left->saved);
    if (!restored.ok) {
        DebugLog("[SystemProxy] Restoring the proxy settings of an earlier run failed: " + restored.error + "\n");
        return;
    }
    // The marker is removed only after a successful restore, so a failed one is tried again at the
    // next start.
    QFile::remove(QString::fromStdString(markerPath));
    DebugLog("[SystemProxy] Restored the proxy settings that an earlier run left set\n");
}

} // namespace proxy_plugin
