/*
 * Works out the device's connection kinds from two sources and merges them.
 * ManagedConnectivity::connectivity() takes the synchronous SysNetScan result first, then awaits
 * the manager function; when that gives nothing or throws, the scan alone is returned.
 * systemManagerKinds() asks the system bus for the manager's ActiveConnections and then for each
 * connection's Type, one call after another, each waiting at most kBusCallLimitMs. SysNetScan
 * reads each interface folder's operstate and flags files and asks its AddressCheck whether the
 * interface has an address.
 */
#include "vpn/connectivity_source.h"

#include "utils/log.h"
#include "vrel_async/completion.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

#include <optional>

namespace {

const QString kManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActiveConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
// Each question to the network manager; past it the interfaces decide.
constexpr int kBusCallLimitMs = 1000;
// IFF_UP of the interface flags.
constexpr unsigned kInterfaceUp = 0x1;

// The trimmed first line of a small text file, read with a 64-byte bound; a file that cannot be
// opened gives an empty text, which _isUp reads as down.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

// Keeps the order in which kinds are first seen, and drops repeats and the empty text that
// networkManagerKind gives for loopback.
void addKind(QStringList &kinds, const QString &kind)
{
    if (!kind.isEmpty() && !kinds.contains(kind))
        kinds.append(kind);
}

// One property of a bus object; nothing when the call fails.
QCoro::Task<std::optional<QVariant>> busProperty(QDBusConnection bus, QString path, QString interface, QString name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kManagerService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    // The watcher's finished signal completes this, so the coroutine resumes with the property or
    // with nullopt.
    auto done = vrel::async::Completion<std::optional<QVariant>>::create();
    // A reply that does not come within the limit ends as an error reply, and so as nullopt.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kBusCallLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            done->complete(std::nullopt);
        else
            done->complete(reply.value().variant());
    });
    co_return co_await done->wait();
}

} // namespace

// A function-local static, built on the first call and kept until the program ends.
ConnectivitySource &ConnectivitySource::system()
{
    static ManagedConnectivity source(&ManagedConnectivity::systemManagerKinds, SysNetScan());
    return source;
}

ManagedConnectivity::ManagedConnectivity(ManagerKinds managerKinds, SysNetScan scan)
    : _managerKinds(std::move(managerKinds)), _scan(std::move(scan))
{
}

QCoro::Task<QStringList> ManagedConnectivity::connectivity()
{
    const QStringList scanned = _scan.kinds();
    std::optional<QStringList> managed;
    // An exception from the manager function is logged and handled like no answer.
    try {
        QCoro::Task<std::optional<QStringList>> asking = _managerKinds();
        managed = co_await std::move(asking);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[NetworkDetector] 网络管理服务读取失败: ") + QString::fromUtf8(e.what()));
    }
    if (!managed)
        co_return scanned;
    QStringList kinds;
    // Manager kinds come first, then scanned ones, with "none" dropped and repeats removed. For
    // example, managed ["wifi"] and scanned ["wifi", "vpn"] give ["wifi", "vpn"]; managed ["none"]
    // and scanned ["none"] leave nothing, so the result is ["none"].
    for (const QString &kind : *managed + scanned) {
        if (kind != kNone)
            addKind(kinds, kind);
    }
    if (kinds.isEmpty())
        kinds.append(kNone);
    co_return kinds;
}

QCoro::Task<std::optional<QStringList>> ManagedConnectivity::systemManagerKinds()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the manager counts as not answering, and connectivity() then uses the
    // scan alone.
    if (!bus.isConnected())
        co_return std::nullopt;
    const std::optional<QVariant> active =
        co_await busProperty(bus, kManagerPath, kManagerService, QStringLiteral("ActiveConnections"));
    // ActiveConnections must come as a marshalled argument that holds object paths; anything else
    // is treated as no answer.
    if (!active || !active->canConvert<QDBusArgument>())
        co_return std::nullopt;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(active->value<QDBusArgument>());
    QStringList kinds;
    // A connection whose Type cannot be read is skipped instead of failing the whole list.
    for (const QDBusObjectPath &path : paths) {
        const std::optional<QVariant> type =
            co_await busProperty(bus, path.path(), kActiveConnectionInterface, QStringLiteral("Type"));
        if (type)
            addKind(kinds, networkManagerKind(type->toString()));
    }
    // The manager answered but no connection counted, for example only loopback: the result is
    // ["none"], unlike the nullopt given for no answer.
    if (kinds.isEmpty())
        kinds.append(kNone);
    co_return kinds;
}

QString networkManagerKind(const QString &connectionType)
{
    if (connectionType == QStringLiteral("loopback"))
        return {};
    if (connectionType == QStringLiteral("802-11-wireless"))
        return ConnectivitySource::kWifi;
    if (connectionType == QStringLiteral("802-3-ethernet"))
        return ConnectivitySource::kEthernet;
    if (connectionType == QStringLiteral("gsm") || connectionType == QStringLiteral("cdma"))
        return ConnectivitySource::kMobile;
    if (connectionType == QStringLiteral("vpn") || connectionType == QStringLiteral("wireguard") ||
        connectionType == QStringLiteral("tun"))
        return ConnectivitySource::kVpn;
    return ConnectivitySource::kOther;
}

SysNetScan::SysNetScan(QString root, AddressCheck hasAddress)
    : _root(std::move(root)), _hasAddress(std::move(hasAddress))
{
}

SysNetScan::AddressCheck SysNetScan::systemAddresses()
{
    // An unknown name gives an invalid interface with no address entries, so the check returns
    // false.
    return [](const QString &name) { return !QNetworkInterface::interfaceFromName(name).addressEntries().isEmpty(); };
}

// The VPN prefixes are tried before "wl". For example, "tun0" is vpn, "wlan0" is wifi, and "eth0"
// or "enp3s0" is ethernet.
QString SysNetScan::kindOfName(const QString &name)
{
    static const QStringList vpnPrefixes = {QStringLiteral("tun"), QStringLiteral("wg"), QStringLiteral("ppp"),
                                            QStringLiteral("tailscale")};
    for (const QString &prefix : vpnPrefixes) {
        if (name.startsWith(prefix))
            return ConnectivitySource::kVpn;
    }
    if (name.startsWith(QStringLiteral("wl")))
        return ConnectivitySource::kWifi;
    return ConnectivitySource::kEthernet;
}

// An operstate of "up" counts at once, while "unknown" falls back to the flags file read as
// hexadecimal. For example, "1003" has bit 0x1 set and counts as up, and "1002" does not. Any
// other state, or an unreadable file, counts as down.
bool SysNetScan::_isUp(const QString &folder) const
{
    const QString state = readLine(folder + QStringLiteral("/operstate"));
    if (state == QStringLiteral("up"))
        return true;
    if (state != QStringLiteral("unknown"))
        return false;
    bool ok = false;
    const unsigned flags = readLine(folder + QStringLiteral("/flags")).toUInt(&ok, 16);
    return ok && (flags & kInterfaceUp) != 0;
}

QStringList SysNetScan::kinds() const
{
    QStringList kinds;
    const QDir root(_root);
    // The subfolders are sorted by name, so the result follows the order of the interface names.
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name == QStringLiteral("lo"))
            continue;
        const QString folder = root.filePath(name);
        if (!_isUp(folder) || !_hasAddress(name))
            continue;
        QString kind = kindOfName(name);
        // A "wireless" subfolder turns only an ethernet-by-name interface into wifi; a vpn name
        // keeps its kind.
        if (kind == ConnectivitySource::kEthernet && QFileInfo(folder + QStringLiteral("/wireless")).isDir())
            kind = ConnectivitySource::kWifi;
        addKind(kinds, kind);
    }
    if (kinds.isEmpty())
        kinds.append(ConnectivitySource::kNone);
    return kinds;
}
