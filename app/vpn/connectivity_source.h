#pragma once

// ConnectivitySource: the kinds of the device's current connections, as the
// network checks read them: "wifi", "ethernet", "mobile", "vpn", "other", or
// the one kind "none" when there is no connection at all.
//
// The system's source (ManagedConnectivity on the system bus and
// /sys/class/net) asks the desktop's network manager for its active
// connections (connection types vpn, wireguard and tun count as "vpn") and
// adds the interfaces of /sys/class/net (SysNetScan): an up, addressed,
// non-loopback interface counts whatever the manager says, so one the
// manager does not manage (brought up by ifupdown, systemd-networkd or by
// hand; a VPN client's own tun device) is seen too. Where the bus or the
// manager does not answer, the interfaces alone decide.
//
// NetworkDetectorUtils takes the registry's ConnectivitySource when one is
// registered (tests), else the system's one. Main thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ConnectivitySource {
public:
    static inline const QString kWifi = QStringLiteral("wifi");
    static inline const QString kEthernet = QStringLiteral("ethernet");
    static inline const QString kMobile = QStringLiteral("mobile");
    static inline const QString kVpn = QStringLiteral("vpn");
    static inline const QString kOther = QStringLiteral("other");
    static inline const QString kNone = QStringLiteral("none");

    virtual ~ConnectivitySource() = default;
    // The kinds, each once; ["none"] without any connection. Never fails.
    virtual QCoro::Task<QStringList> connectivity() = 0;

    // The system's source, created on first use and kept.
    static ConnectivitySource &system();
};

// The interfaces of a /sys/class/net folder: every interface but "lo" that is
// up (operstate "up", or "unknown" with the up flag, as tun devices report)
// and has an address. tun*, wg*, ppp* and tailscale* count as "vpn", wl* and
// interfaces with a "wireless" folder as "wifi", all others as "ethernet";
// none such gives ["none"].
class SysNetScan {
public:
    // Whether the named interface has an IP address.
    using AddressCheck = std::function<bool(const QString &interfaceName)>;

    explicit SysNetScan(QString root = QStringLiteral("/sys/class/net"), AddressCheck hasAddress = systemAddresses());

    QStringList kinds() const;

    // The kind of an interface by its name alone (the "wireless" folder aside).
    static QString kindOfName(const QString &interfaceName);
    // QNetworkInterface's addresses.
    static AddressCheck systemAddresses();

private:
    bool _isUp(const QString &folder) const;

    QString _root;
    AddressCheck _hasAddress;
};

// The network manager's active connections merged with the interfaces of a
// /sys/class/net folder. `managerKinds` gives the kinds of the manager's
// active connections (["none"] with none active), or nothing when no manager
// answers; the system's asks the network manager on the system bus.
class ManagedConnectivity final : public ConnectivitySource {
public:
    using ManagerKinds = std::function<QCoro::Task<std::optional<QStringList>>()>;

    ManagedConnectivity(ManagerKinds managerKinds, SysNetScan scan);
    QCoro::Task<QStringList> connectivity() override;

    // The network manager's kinds on the system bus.
    static QCoro::Task<std::optional<QStringList>> systemManagerKinds();

private:
    ManagerKinds _managerKinds;
    SysNetScan _scan;
};

// The kind of one of the network manager's active connections by its type
// ("802-11-wireless", "802-3-ethernet", "gsm", "vpn", "wireguard", ...); an
// empty text for the loopback connection, which does not count.
QString networkManagerKind(const QString &connectionType);
