/*
 * Chooses which desktop settings backend sets the system proxy, from XDG_CURRENT_DESKTOP,
 * KDE_FULL_SESSION and whether the GNOME proxy schemas exist. When no backend fits, it returns one
 * that fails every call with a reason. CreateSystemProxy wraps this choice in DeferredSystemProxy,
 * so the session is read and the backend built only on the first call to any of its methods. Every
 * later call goes to that same backend.
 */
#include "platform/linux/system_proxy_choice.h"

#include "platform/linux/system_proxy_gsettings.h"
#include "platform/linux/system_proxy_kde.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace vrel::platform {

namespace {

// These are compared against trimmed, lower-cased desktop names, so entries must stay lower case.
const char *const kGnomeFamily[] = {"gnome",      "gnome-classic", "gnome-flashback", "unity",
                                    "x-cinnamon", "cinnamon",      "budgie",          "mate"};

// The proxy of a desktop the program cannot set: nothing is read or changed.
class UnsupportedSystemProxy : public SystemProxy {
public:
    explicit UnsupportedSystemProxy(std::string reason) : _reason(std::move(reason)) {}

    std::string backendName() const override { return "none"; }
    SystemProxyResult snapshot(SystemProxySnapshot &) override { return SystemProxyResult::failure(_reason); }
    SystemProxyResult current(SystemProxyTarget &) override { return SystemProxyResult::failure(_reason); }
    SystemProxyResult apply(const std::string &, int) override { return SystemProxyResult::failure(_reason); }
    SystemProxyResult restore(const SystemProxySnapshot &) override { return SystemProxyResult::failure(_reason); }

private:
    std::string _reason;
};

} // namespace

DesktopProxyStore ChooseDesktopProxyStore(const DesktopSession &session)
{
    const QStringList names = QString::fromStdString(session.currentDesktop).split(u':', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const QString lower = name.trimmed().toLower();
        if (lower == QLatin1String("kde"))
            return DesktopProxyStore::Kde;
        for (const char *gnome : kGnomeFamily) {
            if (lower == QLatin1String(gnome))
                return session.gnomeProxySchemas ? DesktopProxyStore::GSettings : DesktopProxyStore::None;
        }
    }
    // KDE_FULL_SESSION is consulted only when XDG_CURRENT_DESKTOP names nothing, so a list of only
    // unknown names stays None.
    if (names.isEmpty() && session.kdeFullSession == "true")
        return DesktopProxyStore::Kde;
    return DesktopProxyStore::None;
}

DesktopSession CurrentDesktopSession()
{
    return {qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString(),
            qEnvironmentVariable("KDE_FULL_SESSION").toStdString(), GnomeProxySchemasInstalled()};
}

std::unique_ptr<SystemProxy> CreateSystemProxyFor(const DesktopSession &session)
{
    switch (ChooseDesktopProxyStore(session)) {
    case DesktopProxyStore::GSettings:
        return CreateGSettingsSystemProxy();
    case DesktopProxyStore::Kde:
        return CreateKdeSystemProxy();
    case DesktopProxyStore::None:
        break;
    }
    // The reason follows kUnsupportedDesktopText with details in parentheses, for example
    // "XDG_CURRENT_DESKTOP=XFCE, no GNOME proxy schemas".
    std::string desktop = session.currentDesktop.empty() ? "unknown" : session.currentDesktop;
    std::string detail = "XDG_CURRENT_DESKTOP=" + desktop;
    if (!session.gnomeProxySchemas)
        detail += ", no GNOME proxy schemas";
    return std::make_unique<UnsupportedSystemProxy>(std::string(kUnsupportedDesktopText) + " (" + detail + ")");
}

DeferredSystemProxy::DeferredSystemProxy(std::function<std::unique_ptr<SystemProxy>()> create)
    : _create(std::move(create))
{
}

SystemProxy &DeferredSystemProxy::_backend() const
{
    // std::call_once runs _create once even when threads race on the first call, and the others
    // wait for it; if _create throws, the flag stays unset and the next call tries again.
    std::call_once(_made, [this] { _madeBackend = _create(); });
    return *_madeBackend;
}

std::string DeferredSystemProxy::backendName() const
{
    return _backend().backendName();
}

SystemProxyResult DeferredSystemProxy::snapshot(SystemProxySnapshot &out)
{
    return _backend().snapshot(out);
}

SystemProxyResult DeferredSystemProxy::current(SystemProxyTarget &out)
{
    return _backend().current(out);
}

SystemProxyResult DeferredSystemProxy::apply(const std::string &host, int port)
{
    return _backend().apply(host, port);
}

SystemProxyResult DeferredSystemProxy::restore(const SystemProxySnapshot &snapshot)
{
    return _backend().restore(snapshot);
}

std::unique_ptr<SystemProxy> CreateSystemProxy()
{
    return std::make_unique<DeferredSystemProxy>([] { return CreateSystemProxyFor(CurrentDesktopSession()); });
}

} // namespace vrel::platform
