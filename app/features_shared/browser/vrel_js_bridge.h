#pragma once

// VrelJsBridge: what the service's hosted pages may ask the client through
// `window.VrelJsBridge.call(method, params)`: trackEvent, showShareDialog,
// getPublicInfo and getUserInfo.
//
// The page side is the bridge script (bridgeScript()): the web channel's
// client and a shim that defines `window.VrelJsBridge` once per document. It
// is added to the web view as a user script at document creation, in the main
// frame only and in the page's own world. The shim gives its document a
// random id, tells it to documentStarted() as soon as the channel is up and
// hands each call to handleCall() with that id and a call id; the answer comes
// back through answered() as {"value": ...} or {"error": ...} (the page's
// promise is rejected).
//
// Only the main frame of a page whose address is exactly one of the service's
// own web origins over https (WebOrigins::isOwnWebOrigin) gets answers, or the
// app's own asset page the browser was opened on while it still shows it. Any
// other page, and every call after dispose(), gets null and has no effect.
// The login token is never written to the log.
//
// Each call belongs to the document that sent it, named by the shim's id.
// The view's document is the one that last told its id; the browser tells
// the bridge when a new main-frame load begins (documentChanged), from when
// on no document is the view's until the next one tells its id, and when the
// load ends (loadEnded): one that ended without a new document leaves the one
// before in place. A call of any other document has no effect and no answer.
// An answer that is ready only after the view's document changed or another
// load began, or when the view shows a page of another origin than the one
// that asked, is dropped. The shim's call ids carry its document's id, so no
// answer can resolve another document's call.
//
// Its collaborators come as Parts from the browser that makes it.

#include "core/dependency_registry.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class LinkSharing;
class UserSession;
class WebOrigins;

class VrelJsBridge : public QObject {
    Q_OBJECT

public:
    static inline const QString kHandlerName = QStringLiteral("VrelJsBridge");
    // Bounds of what a page may report through trackEvent.
    static constexpr int kMaxEventNameLength = 64;
    static constexpr int kMaxEventDescLength = 256;
    static constexpr int kMaxEventParamsBytes = 4096;

    // One answer: a value for the page, or the reason its promise is rejected.
    struct Answer {
        QJsonValue value = QJsonValue::Null;
        std::optional<QString> error;
    };

    struct Parts {
        // The service's own web origins; none: only the asset page gets
        // answers.
        const WebOrigins *origins = nullptr;
        // The share sheet; none: showShareDialog answers false.
        LinkSharing *sharing = nullptr;
        // The signed-in user, asked at each getUserInfo; none: empty texts.
        Lookup<UserSession> session;
    };

    // `pageUrl` gives the main frame's address at the time of a call;
    // `assetPage` is the local asset page the browser was opened on, if any.
    VrelJsBridge(Parts parts, std::function<QUrl()> pageUrl, std::optional<QUrl> assetPage, QObject *parent = nullptr);

    // The user script's text (the web channel client and the shim).
    static QString bridgeScript();

    // The answer to one call of the page (its argument list).
    QCoro::Task<Answer> call(QJsonArray arguments);

    // A map with text keys from a page value; none for anything else.
    static std::optional<QJsonObject> asStringKeyMap(const QJsonValue &value);

    // A new main-frame document is on its way: calls still running belong to
    // the one before, and their answers are dropped; calls of the one before
    // that arrive from now on are dropped too.
    void documentChanged();
    // The load that documentChanged announced has ended: with a new document
    // (a page or an error page, which tells its id if it has not yet), or
    // without one (stopped, a download, an empty answer), which makes the
    // document before the view's again unless another one has told its id
    // meanwhile.
    void loadEnded(bool newDocument);

    // After this no page gets an answer.
    void dispose();
    bool isDisposed() const { return _disposed; }
    // What it was made with.
    const Parts &parts() const { return _parts; }

    // Called by the page's shim over the web channel: its document, once,
    // before any call; each call with its document and its call id.
    Q_INVOKABLE void documentStarted(const QString &document);
    Q_INVOKABLE void handleCall(const QString &document, const QString &callId, const QJsonArray &arguments);

signals:
    void answered(const QString &callId, const QJsonObject &reply);

private:
    bool _pageMayCall(const QUrl &page) const;
    Answer _trackEvent(const std::optional<QJsonObject> &params);
    QCoro::Task<Answer> _showShareDialog(std::optional<QJsonObject> params);
    Answer _getUserInfo() const;
    QCoro::Task<> _answer(QString callId, QJsonArray arguments, QString page, quint64 load);

    Parts _parts;
    std::function<QUrl()> _pageUrl;
    std::optional<QUrl> _assetPage;
    bool _disposed = false;
    // Counts the main-frame loads; a call is answered only within its own.
    quint64 _document = 0;
    // The shim's id of the view's document; empty while none is known.
    QString _currentPage;
    // The one before, while a load is on its way.
    QString _leavingPage;
};
