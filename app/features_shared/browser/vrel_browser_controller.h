#pragma once

// VrelBrowserController: every decision of the embedded browser
// (VrelBrowser.qml), which only lays out the web view, its background and the
// loading indicator and forwards the view's signals here.
//
//  - State: currentTitle, currentUrl, isLoading (true from creation and every
//    load start until the load ends, successfully or not), hasSwitchedOrigin.
//  - Title: only while the browser holds no title, the first non-empty page
//    title is handed on (titlePicked) and kept.
//  - A visited address that is the WeChat login callback
//    (BrowserRules::isWechatLoginCallback): closeRequested.
//  - A load that ends: the centring script when asked for, then
//    webContentVisible. A failed main-frame load of a hosted static page is
//    diagnosed once (ServiceDomains) and, when the service moved, loaded again
//    on the new web base; otherwise webContentVisible.
//  - Certificates: the platform's validation decides; a certificate it
//    refuses is accepted only when the setting "tls.extraCaFile" names
//    authorities and the chain verifies for the host up to one of them (the
//    system's roots never vouch for an override).
//  - The view: the process's browser profile (user agent "VrelPellora/v <version>
//    Mobile", persistent storage), the bridge's channel and user script.
// Log lines show addresses with their `code=`/`state=` values masked.
//
// The part that shows a browser (the in-app web page's controller, the QR
// dialog's) makes its controller with the Parts its own Parts carry and what
// it opens (Opening), listens to its signals, and hands it to VrelBrowser.qml
// as `controller`; the view starts it once (start), and the page it shows ends
// with the view (dispose).

#include "features_shared/browser/vrel_js_bridge.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>

class BrowserProfile;
class ExtraAuthorities;
class HostedPages;
class QQmlWebChannel;
// The web engine stays out of the header: the parts that make a browser need
// not build against it.
class QWebEngineCertificateError;
class ServiceDomains;

class VrelBrowserController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the part that shows the browser")
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY stateChanged)
    Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasSwitchedOrigin READ hasSwitchedOrigin NOTIFY stateChanged)
    Q_PROPERTY(bool darkBackground READ darkBackground NOTIFY stateChanged)
    Q_PROPERTY(QObject *profile READ profile CONSTANT)

public:
    // WebEngineLoadingInfo's statuses.
    enum LoadStatus { LoadStarted = 0, LoadStopped = 1, LoadSucceeded = 2, LoadFailed = 3 };
    Q_ENUM(LoadStatus)

    struct Parts {
        // The process's browser profile; none: the web engine's default.
        BrowserProfile *profile = nullptr;
        // The help page (on the dark background) and the static pages (a
        // failed one is diagnosed); none: neither.
        const HostedPages *pages = nullptr;
        // The diagnosis of a failed static page; none: no diagnosis.
        ServiceDomains *domains = nullptr;
        // The authorities "tls.extraCaFile" names; none: a certificate the
        // platform refuses stays refused.
        const ExtraAuthorities *authorities = nullptr;
        // The bridge's; its web origins are also the web base a static page
        // of a moved service loads on again (none: it is not loaded again).
        VrelJsBridge::Parts bridge;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    // What the browser opens with.
    struct Opening {
        // The title the page is shown with; empty: the first page title is
        // picked.
        QString title;
        // The address (or an asset path); empty: nothing is opened.
        QString url;
        // Whether the page's content is centred once it has loaded.
        bool centerContent = false;
    };

    VrelBrowserController(Parts parts, Opening opening, QObject *parent = nullptr);
    ~VrelBrowserController() override;

    QString currentTitle() const { return _currentTitle; }
    QString currentUrl() const { return _currentUrl; }
    bool isLoading() const { return _isLoading; }
    bool hasSwitchedOrigin() const { return _hasSwitchedOrigin; }
    bool darkBackground() const;
    bool centerContent() const { return _centerContent; }
    // The process's browser profile (a WebEngineProfile).
    QObject *profile() const;

    // Opens the page: `view` (a WebEngineView, may be null in tests) gets the
    // channel, the user script and the first address. Once only, and never
    // after dispose.
    Q_INVOKABLE void start(QObject *view);

    // What the view reports.
    Q_INVOKABLE void loadingChanged(int status, const QUrl &url, int errorDomain, int errorCode,
                                    const QString &errorString);
    // `pageUrl`: the view's address; the web engine gives it as the title of
    // a page without one, which counts as no title.
    Q_INVOKABLE void pageTitleChanged(const QString &title, const QUrl &pageUrl = QUrl());
    Q_INVOKABLE void visitedUrlChanged(const QUrl &url);
    Q_INVOKABLE void navigationRequested(const QUrl &url);
    Q_INVOKABLE void progressChanged(int progress);
    Q_INVOKABLE void certificateError(QWebEngineCertificateError error);
    Q_INVOKABLE void dispose();

    // The address the view opens for `url`: an asset path as the app's asset
    // file, anything else as given.
    static QUrl loadUrlFor(const QString &url);
    // Whether a certificate the platform refused is taken after all: only a
    // chain that leads to one of `extraAuthorities`.
    static bool acceptsCertificate(const QList<QSslCertificate> &chain, const QString &host,
                                   const QList<QSslCertificate> &extraAuthorities);
    // The error type of a WebEngineLoadingInfo error domain.
    static QString errorType(int errorDomain);

    VrelJsBridge *bridge() const { return _bridge; }

signals:
    void stateChanged();
    void titlePicked(const QString &title);
    void closeRequested(const QString &url);
    void webContentVisible();

private:
    QCoro::Task<> _onMainFrameError(QString errorType);
    void _runScript(const QString &script);
    void _load(const QUrl &url);
    QUrl _viewUrl() const;

    Parts _parts;
    QPointer<QObject> _view;
    QPointer<VrelJsBridge> _bridge;
    QQmlWebChannel *_channel = nullptr;
    QString _currentTitle;
    QString _currentUrl;
    bool _centerContent = false;
    bool _isLoading = true;
    bool _hasSwitchedOrigin = false;
    bool _started = false;
    bool _disposed = false;
    bool _diagnosing = false;
};
