/*
 * Keeps the embedded browser's state and answers the view's reports. start wires the view once
 * with the web channel, the bridge's user script and the first load. loadingChanged,
 * pageTitleChanged, visitedUrlChanged and certificateError then turn reports into state changes
 * and signals. A failed main-frame load may run one detached diagnosis, which reloads the page on
 * a moved origin. The handlers that change state or answer the view check _disposed, so late
 * reports after dispose change nothing.
 */
#include "features_shared/browser/vrel_browser_controller.h"

#include "core/dependency_registry.h"
#include "core/seams/extra_authorities.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/link_sharing.h"
#include "core/seams/service_domains.h"
#include "core/seams/user_session.h"
#include "features_shared/browser/browser_profile.h"
#include "features_shared/browser/browser_rules.h"
#include "features_shared/browser/vrel_js_bridge.h"
#include "utils/asset_source.h"
#include "utils/log.h"
#include "utils/tls_trust.h"
#include "vrel_async/shared_task.h"

#include <QQmlWebChannel>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineScript>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

namespace {

const QString kVrelBrowserControllerTag = QStringLiteral("[VrelBrowser] ");

QString masked(const QUrl &url)
{
    return BrowserRules::maskUrl(url.toString());
}

} // namespace

// A part the registry lacks stays null. The session alone is kept as a lookup into the registry
// rather than a pointer found now.
VrelBrowserController::Parts VrelBrowserController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    parts.profile = registry.find<BrowserProfile>();
    parts.pages = registry.find<HostedPages>();
    parts.domains = registry.find<ServiceDomains>();
    parts.authorities = registry.find<ExtraAuthorities>();
    parts.bridge.origins = registry.find<WebOrigins>();
    parts.bridge.sharing = registry.find<LinkSharing>();
    parts.bridge.session = Lookup<UserSession>::in(registry);
    return parts;
}

// isLoading starts true, so the view shows loading before the first load has even started.
VrelBrowserController::VrelBrowserController(Parts parts, Opening opening, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _currentTitle(std::move(opening.title)),
      _currentUrl(std::move(opening.url)), _centerContent(opening.centerContent)
{
}

VrelBrowserController::~VrelBrowserController()
{
    // This reaches the bridge even when the view never called dispose. A second call does nothing.
    dispose();
}

QObject *VrelBrowserController::profile() const
{
    // The process's profile; with none registered, the web engine's default.
    if (BrowserProfile *shared = _parts.profile)
        return shared->profile();
    return QQuickWebEngineProfile::defaultProfile();
}

bool VrelBrowserController::darkBackground() const
{
    const HostedPages *pages = _parts.pages;
    // An exact string match with the help page's address. After an origin switch, the moved
    // address is what gets compared.
    return pages && !_currentUrl.isEmpty() && _currentUrl == pages->helpPageUrl();
}

QUrl VrelBrowserController::loadUrlFor(const QString &url)
{
    if (BrowserRules::isLocalAsset(url))
        return assetSource(url);
    return QUrl(url);
}

void VrelBrowserController::start(QObject *view)
{
    // The controller outlives its view: a second start would build a second
    // bridge and channel.
    if (_started || _disposed || _currentUrl.isEmpty())
        return;
    // Marked started before the view check. A start without a view therefore uses up the one start
    // and builds the bridge, but opens nothing.
    _started = true;
    _view = view;
    const QString url = _currentUrl;
    Log::d(kVrelBrowserControllerTag + QStringLiteral("WebView runtime: Chromium ") +
           QString::fromLatin1(qWebEngineChromiumVersion()));
    // Only an asset page hands the bridge its resolved asset address; other pages give it none.
    const std::optional<QUrl> assetPage =
        BrowserRules::isLocalAsset(url) ? std::optional<QUrl>(loadUrlFor(url)) : std::nullopt;
    QPointer<VrelBrowserController> self(this);
    _bridge = new VrelJsBridge(
        _parts.bridge, [self]() { return self ? self->_viewUrl() : QUrl(); }, assetPage, this);
    if (_view) {
        _channel = new QQmlWebChannel(this);
        // The bridge on the channel and the injected script share the same handler name.
        _channel->registerObject(VrelJsBridge::kHandlerName, _bridge);
        _view->setProperty("webChannel", QVariant::fromValue(_channel));
        QWebEngineScript script;
        script.setName(VrelJsBridge::kHandlerName);
        script.setSourceCode(VrelJsBridge::bridgeScript());
        // Injected at document creation into the main world of the top frame only. It therefore
        // runs before the page's own scripts on every new document.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        // The view is only a QObject here, so its script collection is reached through a property
        // and a meta-call. On failure the error is logged and the page still loads.
        QObject *scripts = _view->property("userScripts").value<QObject *>();
        if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script)))
            Log::e(QStringLiteral("VrelJsBridge: inject script failed: no user scripts of the view"));
        else
            Log::d(QStringLiteral("VrelJsBridge: JS bridge script injected"));
        Log::d(kVrelBrowserControllerTag + QStringLiteral("web view created"));
        // The first load comes last, so the channel and script are already in place for its
        // document.
        _load(loadUrlFor(url));
    }
    emit stateChanged();
}

void VrelBrowserController::_load(const QUrl &url)
{
    if (_view)
        _view->setProperty("url", url);
}

QUrl VrelBrowserController::_viewUrl() const
{
    return _view ? _view->property("url").toUrl() : QUrl(_currentUrl);
}

void VrelBrowserController::_runScript(const QString &script)
{
    if (_view)
        QMetaObject::invokeMethod(_view, "runJavaScript", Q_ARG(QString, script));
}

void VrelBrowserController::loadingChanged(int status, const QUrl &url, int errorDomain, int errorCode,
                                           const QString &errorString)
{
    if (_disposed)
        return;
    switch (status) {
    case LoadStarted:
        Log::d(kVrelBrowserControllerTag + QStringLiteral("load start: ") + masked(url));
        if (_bridge)
            _bridge->documentChanged();
        _isLoading = true;
        emit stateChanged();
        break;
    case LoadSucceeded:
    case LoadStopped:
        Log::d(kVrelBrowserControllerTag + QStringLiteral("load stop: ") + masked(url));
        // A stopped load (a download, an empty answer, a stop) leaves the
        // page that was there.
        if (_bridge)
            _bridge->loadEnded(status == LoadSucceeded);
        if (_centerContent)
            _runScript(BrowserRules::centerContentScript());
        _isLoading = false;
        emit stateChanged();
        emit webContentVisible();
        break;
    case LoadFailed: {
        const QString type = errorType(errorDomain);
        Log::d(kVrelBrowserControllerTag + QStringLiteral("main frame error: type=") + type +
               QStringLiteral(", code=") + QString::number(errorCode) + QStringLiteral(", ") + errorString +
               QStringLiteral(", url=") + masked(url));
        // The view shows its error page in place of the page before.
        if (_bridge)
            _bridge->loadEnded(true);
        _isLoading = false;
        emit stateChanged();
        // The diagnosis runs detached, so this handler returns at once; its exceptions are only
        // logged.
        vrel::async::startDetached(_onMainFrameError(type), [](std::exception_ptr) {
            Log::e(kVrelBrowserControllerTag + QStringLiteral("origin switch failed"));
        });
        break;
    }
    default:
        break;
    }
}

QCoro::Task<> VrelBrowserController::_onMainFrameError(QString type)
{
    QPointer<VrelBrowserController> self(this);
    const HostedPages *pages = _parts.pages;
    ServiceDomains *domains = _parts.domains;
    // At most one move per controller, and one diagnosis at a time. A failure during a diagnosis,
    // or after a switch, goes straight to webContentVisible. Example: a static page fails with a
    // dns error, the service moves, and the page reloads on the new base. If that reload also
    // fails, _hasSwitchedOrigin blocks a second move.
    const bool mayMove = !_hasSwitchedOrigin && !_diagnosing && pages && domains && pages->isStaticPage(_currentUrl);
    if (mayMove) {
        _diagnosing = true;
        const bool moved = co_await domains->diagnoseAndSwitch(BrowserRules::diagnosisMessage(type),
                                                               domains->apiBaseUrl(), std::nullopt, true);
        // The controller may have been destroyed or disposed while the diagnosis ran; then nothing
        // more is touched.
        if (!self || self->_disposed)
            co_return;
        _diagnosing = false;
        if (moved) {
            const WebOrigins *origins = _parts.bridge.origins;
            const std::optional<QString> next =
                origins ? BrowserRules::switchedOrigin(_currentUrl, origins->h5BaseUrl()) : std::nullopt;
            if (next) {
                _hasSwitchedOrigin = true;
                _currentUrl = *next;
                Log::d(kVrelBrowserControllerTag + QStringLiteral("origin switched: ") + BrowserRules::maskUrl(*next));
                emit stateChanged();
                // No webContentVisible here: the reload's own end emits it.
                _load(QUrl(*next));
                co_return;
            }
        }
    }
    // Reached when no move was tried, the service did not move, or no new address could be built.
    if (self && !self->_disposed)
        emit webContentVisible();
}

void VrelBrowserController::pageTitleChanged(const QString &pageTitle, const QUrl &pageUrl)
{
    // The engine gives an untitled page its address as the title, in one of three forms. The third
    // drops the scheme and its "//": a page on host a with path /x titled "a/x" counts as
    // untitled.
    const bool untitled =
        !pageUrl.isEmpty() && (pageTitle == pageUrl.toString() || pageTitle == pageUrl.toDisplayString() ||
                               pageTitle == pageUrl.toString(QUrl::RemoveScheme).mid(2));
    // An untitled page's title becomes empty but not null. It passes the null check below, emits
    // no titlePicked, and leaves the held title empty for a later page.
    const QString title = untitled ? QString(QLatin1String("")) : pageTitle;
    Log::d(kVrelBrowserControllerTag + QStringLiteral("title: ") + BrowserRules::maskUrl(title));
    // A title already held, from the opening or an earlier page, is never replaced.
    if (_disposed || title.isNull() || !_currentTitle.isEmpty())
        return;
    if (!title.isEmpty())
        emit titlePicked(title);
    _currentTitle = title;
    emit stateChanged();
}

void VrelBrowserController::visitedUrlChanged(const QUrl &url)
{
    Log::d(kVrelBrowserControllerTag + QStringLiteral("visited: ") + masked(url));
    // The receiver gets the full address with its credentials; only the log line is masked.
    if (!_disposed && BrowserRules::isWechatLoginCallback(url))
        emit closeRequested(url.toString());
}

void VrelBrowserController::navigationRequested(const QUrl &url)
{
    Log::d(kVrelBrowserControllerTag + QStringLiteral("navigation: ") + masked(url));
}

void VrelBrowserController::progressChanged(int progress)
{
    Log::d(kVrelBrowserControllerTag + QStringLiteral("progress: ") + QString::number(progress));
}

bool VrelBrowserController::acceptsCertificate(const QList<QSslCertificate> &chain, const QString &host,
                                               const QList<QSslCertificate> &extraAuthorities)
{
    return TlsTrust::chainEndsAtAuthority(chain, host, extraAuthorities);
}

void VrelBrowserController::certificateError(QWebEngineCertificateError error)
{
    const QString host = error.url().host();
    Log::d(kVrelBrowserControllerTag + QStringLiteral("certificate challenge: ") + host + QStringLiteral(", ") +
           error.description());
    const ExtraAuthorities *extra = _parts.authorities;
    // Every path ends in exactly one accept or reject. After dispose, every challenge is refused.
    if (!_disposed && error.isOverridable() && extra != nullptr &&
        acceptsCertificate(error.certificateChain(), host, extra->extraAuthorities())) {
        error.acceptCertificate();
        return;
    }
    Log::e(kVrelBrowserControllerTag + QStringLiteral("certificate refused: ") + host);
    error.rejectCertificate();
}

QString VrelBrowserController::errorType(int errorDomain)
{
    // Any domain outside 1 to 6, 0 included, gives "unknown".
    switch (errorDomain) {
    case 1:
        return QStringLiteral("internal");
    case 2:
        return QStringLiteral("connection");
    case 3:
        return QStringLiteral("certificate");
    case 4:
        return QStringLiteral("http");
    case 5:
        return QStringLiteral("ftp");
    case 6:
        return QStringLiteral("dns");
    default:
        return QStringLiteral("unknown");
    }
}

void VrelBrowserController::dispose()
{
    // Only the first call logs and disposes the bridge. The view and channel are left as they are;
    // the _disposed checks drop later reports.
    if (_disposed)
        return;
    _disposed = true;
    Log::d(kVrelBrowserControllerTag + QStringLiteral("dispose"));
    if (_bridge)
        _bridge->dispose();
}

#include "moc_vrel_browser_controller.cpp"
