/*
 * Drives KDE Plasma's proxy settings by running the KConfig command-line tools, one process per
 * key read, write or delete, against the `Proxy Settings` group of `kioslaverc`. The constructor
 * settles which reader and writer to run and with what environment; _read, _write and _delete wrap
 * _run, and the public calls build on them. Apply writes every key in kProxyKeys, then checks the
 * result through current before announcing; restore puts each snapshot key back type first and
 * reads each one back. After either, _announce sends the KIO scheduler signal on the session bus
 * or on a private connection to the configured address.
 */
#include "platform/linux/system_proxy_kde.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <map>

namespace vrel::platform {

namespace {

// Every tool run gets these as its --file and --group arguments, so all keys live in one group of
// one file.
const QString kFile = QStringLiteral("kioslaverc");
const QString kGroup = QStringLiteral("Proxy Settings");
// Bounds each wait on a tool (start, finish, and finish again after a kill) and the blocking D-Bus
// ping.
constexpr int kToolTimeoutMs = 10000;
// Given to the reader as the default: a key the file does not hold reads as
// this, which no proxy setting can be.
const QString kAbsent = QStringLiteral("\x1f");

// Every key an apply changes. The per-protocol proxies are written before the
// type, so a manual type never points at half-written hosts.
const char *const kProxyKeys[] = {"httpProxy", "httpsProxy", "ftpProxy", "socksProxy", "ProxyType"};

// KIO's proxy types and the words the target uses for them.
const std::map<std::string, std::string> kModes = {
    {"0", "none"}, {"1", "manual"}, {"2", "auto"}, {"3", "wpad"}, {"4", "environment"},
};

// The outcome of one tool process: output is filled only when ok, error only when not.
struct ToolRun {
    bool ok = false;
    std::string output;
    std::string error;
};

// "scheme://host port" (as the settings dialog writes it) or "scheme://host:port".
std::pair<std::string, int> ParseProxyAddress(const std::string &value)
{
    std::string rest = value;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    size_t split = rest.rfind(' ');
    if (split == std::string::npos) {
        split = rest.rfind(':');
        if (split != std::string::npos && rest.find(']', split) != std::string::npos)
            split = std::string::npos;
    }
    // No separator: the whole rest is the host and the port is 0; an empty value gives {"", 0}.
    if (split == std::string::npos)
        return {rest, 0};
    std::string port = rest.substr(split + 1);
    std::string host = rest.substr(0, split);
    // Spaces before the port, as in "host  1080", stay on the host after the split at the last
    // space and are trimmed here.
    while (!host.empty() && host.back() == ' ')
        host.pop_back();
    // A port that is empty, longer than five digits or not all digits gives port 0 with the host
    // kept; five digits at most keep std::stoi from overflowing.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return {host, 0};
    return {host, std::stoi(port)};
}

// restore uses this to refuse snapshot keys that an apply never changes.
bool IsProxyKey(const std::string &key)
{
    return std::find_if(std::begin(kProxyKeys), std::end(kProxyKeys), [&key](const char *k) { return key == k; }) !=
           std::end(kProxyKeys);
}

class KdeSystemProxy : public SystemProxy {
public:
    explicit KdeSystemProxy(KdeProxyOptions options) : _busAddress(std::move(options.busAddress))
    {
        // The options' variables override the inherited ones, and the merged PATH is the one
        // searched below, so a caller can point the backend at other tools and another config
        // folder.
        _environment = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : options.environment)
            _environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        const QStringList path = _environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
        // The version 6 pair wins over the version 5 one; a pair counts only when both reader and
        // writer of that version are found, so the two tools never come from different versions.
        // With neither pair both stay empty and every tool run fails with _missingTools.
        for (const char *version : {"6", "5"}) {
            QString reader =
                QStandardPaths::findExecutable(QStringLiteral("kreadconfig") + QLatin1String(version), path);
            QString writer =
                QStandardPaths::findExecutable(QStringLiteral("kwriteconfig") + QLatin1String(version), path);
            if (!reader.isEmpty() && !writer.isEmpty()) {
                _reader = reader;
                _writer = writer;
                break;
            }
        }
    }

    std::string backendName() const override { return "kde"; }

    SystemProxyResult snapshot(SystemProxySnapshot &out) override
    {
        // Filled into a local first, so a failed read leaves out untouched; a key the file lacks
        // is stored as nullopt.
        SystemProxySnapshot read{backendName(), {}};
        for (const char *key : kProxyKeys) {
            std::optional<std::string> value;
            std::string error;
            if (!_read(key, value, error))
                return SystemProxyResult::failure(error);
            read.values.emplace_back(key, value);
        }
        out = std::move(read);
        return SystemProxyResult::success();
    }

    SystemProxyResult current(SystemProxyTarget &out) override
    {
        std::optional<std::string> type;
        std::optional<std::string> socks;
        std::string error;
        // ProxyType gives the mode and socksProxy the host and port; a missing socksProxy parses
        // as "" and gives host "" and port 0.
        if (!_read("ProxyType", type, error) || !_read("socksProxy", socks, error))
            return SystemProxyResult::failure(error);
        auto [host, port] = ParseProxyAddress(socks.value_or(""));
        out = {_modeOf(type), host, port};
        return SystemProxyResult::success();
    }

    SystemProxyResult apply(const std::string &host, int port) override
    {
        // The core's inbound speaks SOCKS: every protocol goes there, so the
        // per-protocol proxies are cleared.
        const std::pair<const char *, std::string> values[] = {
            {"httpProxy", ""},  {"httpsProxy", ""},
            {"ftpProxy", ""},   {"socksProxy", "socks://" + host + " " + std::to_string(port)},
            {"ProxyType", "1"},
        };
        // Writes stop at the first failure, leaving the keys before it written; since ProxyType
        // comes last, the type is then unchanged.
        std::string error;
        for (const auto &[key, value] : values) {
            if (!_write(key, value, error))
                return SystemProxyResult::failure(error);
        }
        SystemProxyTarget now;
        SystemProxyResult read = current(now);
        if (!read.ok)
            return read;
        if (now != SystemProxyTarget{"manual", host, port})
            return SystemProxyResult::failure("the desktop's settings store did not keep the proxy");
        // Only a verified apply announces the change.
        _announce();
        return SystemProxyResult::success();
    }

    SystemProxyResult restore(const SystemProxySnapshot &snapshot) override
    {
        if (snapshot.backend != backendName())
            return SystemProxyResult::failure("snapshot of another backend: " + snapshot.backend);
        // Checked up front so missing tools fail the whole restore with their reason instead of
        // naming every key as a failure.
        if (_reader.isEmpty())
            return SystemProxyResult::failure(_missingTools());
        // The type first, so nothing points at the proxy while the rest is put back.
        std::vector<std::pair<std::string, std::optional<std::string>>> ordered;
        // Each ProxyType entry is moved to the front; the other entries keep their snapshot order.
        for (const auto &entry : snapshot.values) {
            if (entry.first == "ProxyType")
                ordered.insert(ordered.begin(), entry);
            else
                ordered.push_back(entry);
        }
        std::string failures;
        std::string error;
        for (const auto &[key, value] : ordered) {
            // A key fits when an apply changes it and, for a present ProxyType, the value is a
            // non-empty run of digits; a nullopt ProxyType fits and is deleted. A key that does
            // not fit is named among the failures and the rest go on.
            bool fits =
                IsProxyKey(key) && !(key == "ProxyType" && value &&
                                     (value->empty() || value->find_first_not_of("0123456789") != std::string::npos));
            if (!fits) {
                failures += " " + key;
                continue;
            }
            std::optional<std::string> now;
            // nullopt deletes the key so it reads back as absent; either way the key is read back
            // and must equal the snapshot value. error keeps only the last tool error, which the
            // failure message appends.
            if (!(value ? _write(key, *value, error) : _delete(key, error)) || !_read(key, now, error) || now != value)
                failures += " " + key;
        }
        // Announced even when some keys failed, since the others may have changed.
        _announce();
        if (!failures.empty())
            return SystemProxyResult::failure("could not restore:" + failures +
                                              (error.empty() ? "" : " (" + error + ")"));
        return SystemProxyResult::success();
    }

private:
    // An unknown number passes through as, for example, "ProxyType 7", which never equals
    // "manual"; a missing ProxyType counts as "none".
    static std::string _modeOf(const std::optional<std::string> &type)
    {
        if (!type)
            return "none";
        auto found = kModes.find(*type);
        return found != kModes.end() ? found->second : "ProxyType " + *type;
    }

    std::string _missingTools() const
    {
        return "neither kreadconfig6/kwriteconfig6 nor kreadconfig5/kwriteconfig5 is on PATH";
    }

    ToolRun _run(const QString &program, QStringList arguments) const
    {
        if (program.isEmpty())
            return {false, {}, _missingTools()};
        // The file and group come before the caller's arguments on every run.
        QStringList all = {QStringLiteral("--file"), kFile, QStringLiteral("--group"), kGroup};
        all += arguments;
        QProcess process;
        process.setProcessEnvironment(_environment);
        process.start(program, all);
        const std::string name = program.toStdString();
        if (!process.waitForStarted(kToolTimeoutMs))
            return {false, {}, name + " did not start"};
        // A tool that outlives the timeout is killed and waited on again, so it is not left
        // running.
        if (!process.waitForFinished(kToolTimeoutMs)) {
            process.kill();
            process.waitForFinished(kToolTimeoutMs);
            return {false, {}, name + " did not finish"};
        }
        // A crash or a non-zero exit fails, carrying the tool's trimmed standard error when there
        // is any.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::string text = process.readAllStandardError().trimmed().toStdString();
            return {false, {}, name + " failed" + (text.empty() ? "" : ": " + text)};
        }
        return {true, process.readAllStandardOutput().toStdString(), {}};
    }

    bool _read(const std::string &key, std::optional<std::string> &value, std::string &error) const
    {
        // kAbsent as the default lets a key the file lacks be told apart from one set to an empty
        // value.
        ToolRun run =
            _run(_reader, {QStringLiteral("--key"), QString::fromStdString(key), QStringLiteral("--default"), kAbsent});
        if (!run.ok) {
            error = run.error;
            return false;
        }
        // The reader ends the value with a line break.
        if (!run.output.empty() && run.output.back() == '\n')
            run.output.pop_back();
        if (run.output == kAbsent.toStdString())
            value.reset();
        else
            value = run.output;
        return true;
    }

    bool _write(const std::string &key, const std::string &value, std::string &error) const
    {
        // The "--" ends the options, so a value starting with '-' is written as a value rather
        // than taken as an option.
        ToolRun run = _run(_writer, {QStringLiteral("--key"), QString::fromStdString(key), QStringLiteral("--"),
                                     QString::fromStdString(value)});
        if (!run.ok)
            error = run.error;
        return run.ok;
    }

    bool _delete(const std::string &key, std::string &error) const
    {
        // With the key removed, later reads return the kAbsent default, that is, nullopt.
        ToolRun run = _run(_writer, {QStringLiteral("--key"), QString::fromStdString(key), QStringLiteral("--delete")});
        if (!run.ok)
            error = run.error;
        return run.ok;
    }

    // Running programs keep the proxy settings they read at their start until
    // the KIO scheduler's signal asks them to read them again.
    void _announce() const
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                                       QStringLiteral("reparseSlaveConfiguration"));
        signal << QString();
        // A round trip to the bus after the signal: once it is answered, the
        // signal has left this process, also when the connection closes next.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // Without an address the shared session bus is used; when it is not connected or the send
        // fails, nothing is announced and no error is reported.
        if (_busAddress.empty()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected() && bus.send(signal))
                bus.call(ping, QDBus::Block, kToolTimeoutMs);
            return;
        }
        // Each private connection gets a name of its own from this counter, so calls, also
        // concurrent ones, never share a named connection.
        static std::atomic<int> connections{0};
        const QString name = QStringLiteral("vrel-kde-proxy-%1").arg(connections.fetch_add(1));
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(_busAddress), name);
            if (bus.isConnected() && bus.send(signal))
                bus.call(ping, QDBus::Block, kToolTimeoutMs);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // The environment every tool process runs with.
    QProcessEnvironment _environment;
    // _reader and _writer are both empty when no matching pair was found on PATH.
    QString _reader;
    QString _writer;
    std::string _busAddress;
};

} // namespace

std::unique_ptr<SystemProxy> CreateKdeSystemProxy(KdeProxyOptions options)
{
    return std::make_unique<KdeSystemProxy>(std::move(options));
}

} // namespace vrel::platform
