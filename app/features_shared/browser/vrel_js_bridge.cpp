/*
 * Answers calls from the service's hosted pages over the Qt web channel, and tracks which page
 * document may still get answers. The injected script (the Qt web channel client plus the shim)
 * sends documentStarted and handleCall. handleCall filters each call by its document id and starts
 * _answer detached; _answer awaits call() and emits answered only if the view still shows the same
 * document, load and origin. call() checks the page address, validates the argument list and
 * dispatches to one handler per method.
 */
#include "features_shared/browser/vrel_js_bridge.h"

#include "core/seams/link_sharing.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "features_shared/browser/browser_rules.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "vrel_async/shared_task.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>

#include <stdexcept>

namespace {

// Renders a page value for the log: objects and arrays as compact JSON, strings bare, and null or
// undefined as null. A scalar is serialised inside a one-element array and the brackets are cut
// off, so 42 becomes [42] and then 42.
QString compact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A text, or absent (undefined and null alike); another kind fails the call.
std::optional<QString> optionalText(const QJsonObject &params, const QString &key)
{
    const QJsonValue value = params.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Throwing lets a caller check several keys in one try block and turn the first bad one into a
    // rejected answer; a number under eventName gives "eventName must be a string".
    if (!value.isString())
        throw std::invalid_argument((key + QStringLiteral(" must be a string")).toStdString());
    return value.toString();
}

// Path and query are ignored, so two addresses on one host differing only there count as the same
// origin; two empty URLs also compare equal.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

VrelJsBridge::Answer rejected(const QString &reason)
{
    VrelJsBridge::Answer answer;
    answer.error = reason;
    return answer;
}

// The page-side shim returns at once if window.VrelJsBridge exists, so running the script twice in
// one document keeps its first id and its pending calls. Each call stores its resolve and reject
// under documentId:n before handleCall is sent. Without the channel objects, call resolves null
// without reaching the client.
const char kShim[] = R"JS(
(function () {
  if (window.VrelJsBridge) return;
  var pending = {};
  var nextId = 0;
  var host = null;
  // This document's id: the client answers only the document it shows, and
  // an answer meant for an earlier document of the view never resolves a
  // call of this one.
  var documentId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  function reachable() {
    return typeof qt !== 'undefined' && !!qt.webChannelTransport && typeof QWebChannel !== 'undefined';
  }
  function connect() {
    if (!host) {
      host = new Promise(function (resolve) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
          var bridge = channel.objects.VrelJsBridge;
          bridge.answered.connect(function (id, reply) {
            var call = pending[id];
            if (!call) return;
            delete pending[id];
            if (reply && reply.error !== undefined) call.reject(new Error(reply.error));
            else call.resolve(reply && reply.value !== undefined ? reply.value : null);
          });
          // Before any call of this document.
          bridge.documentStarted(documentId);
          resolve(bridge);
        });
      });
    }
    return host;
  }
  // The client learns at once which document it shows.
  if (reachable()) {
    try { connect(); } catch (e) { console.error('VrelJsBridge error:' + e); }
  }
  window.VrelJsBridge = {
    call: function (method, params) {
      if (!reachable()) {
        console.warn('VrelJsBridge: the client is not reachable from this page');
        return Promise.resolve(null);
      }
      try {
        var args = [method === undefined ? null : method, params ? params : {}];
        return connect().then(function (bridge) {
          return new Promise(function (resolve, reject) {
            var id = documentId + ':' + (++nextId);
            pending[id] = { resolve: resolve, reject: reject };
            bridge.handleCall(documentId, id, args);
          });
        });
      } catch (e) {
        console.error('VrelJsBridge error:' + e);
        return Promise.reject(e);
      }
    }
  };
})();
)JS";

} // namespace

VrelJsBridge::VrelJsBridge(Parts parts, std::function<QUrl()> pageUrl, std::optional<QUrl> assetPage, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _pageUrl(std::move(pageUrl)), _assetPage(std::move(assetPage))
{
}

QString VrelJsBridge::bridgeScript()
{
    // If the resource cannot be read, the guard wraps an empty script and only the shim remains;
    // unless the page defines QWebChannel itself, reachable() stays false and every call resolves
    // null.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (client.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(client.readAll());
    else
        Log::e(QStringLiteral("VrelJsBridge: inject script failed: ") + client.errorString());
    // The client defines QWebChannel only where the page has none of its own.
    return QStringLiteral("if (typeof QWebChannel === 'undefined') {\n") + script + QStringLiteral("\n}\n") +
           QString::fromUtf8(kShim);
}

std::optional<QJsonObject> VrelJsBridge::asStringKeyMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

void VrelJsBridge::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Calls still running belong to a page that is going away with the view.
    ++_document;
    _pageUrl = {};
    Log::d(QStringLiteral("VrelJsBridge: disposed"));
}

bool VrelJsBridge::_pageMayCall(const QUrl &page) const
{
    if (_disposed)
        return false;
    if (_assetPage && page == *_assetPage)
        return true;
    return _parts.origins != nullptr && _parts.origins->isOwnWebOrigin(page);
}

void VrelJsBridge::documentChanged()
{
    // The counter is never rolled back, so answers to calls started before this load stay dropped
    // even if loadEnded(false) later restores the old document.
    ++_document;
    // Until the next document tells its id, no document is the view's: a
    // call that the one before sends now is for a page on its way out.
    if (!_currentPage.isEmpty())
        _leavingPage = _currentPage;
    _currentPage.clear();
}

void VrelJsBridge::loadEnded(bool newDocument)
{
    // Without a new document the one before is still the one shown.
    if (!newDocument && _currentPage.isEmpty())
        _currentPage = _leavingPage;
    _leavingPage.clear();
}

void VrelJsBridge::documentStarted(const QString &document)
{
    // An empty id would match the empty current page that means no document, so it is ignored;
    // after dispose no id is recorded.
    if (_disposed || document.isEmpty())
        return;
    _currentPage = document;
    _leavingPage.clear();
}

void VrelJsBridge::handleCall(const QString &document, const QString &callId, const QJsonArray &arguments)
{
    // A call of a document that is no longer the view's (or not yet known to
    // be): it has no effect and gets no answer, as its page is gone.
    if (!_disposed && (document.isEmpty() || document != _currentPage)) {
        Log::d(QStringLiteral("VrelJsBridge: call dropped, its page is gone: id=") + callId);
        return;
    }
    // Ids and arguments go by value so the coroutine frame owns them; the load number is captured
    // now and compared when the answer is ready. Escaping exceptions are only logged, and no
    // answer is sent.
    vrel::async::startDetached(_answer(callId, arguments, document, _document), [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &error) {
            Log::e(QStringLiteral("VrelJsBridge: call failed: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            Log::e(QStringLiteral("VrelJsBridge: call failed"));
        }
    });
}

QCoro::Task<> VrelJsBridge::_answer(QString callId, QJsonArray arguments, QString page, quint64 load)
{
    QPointer<VrelJsBridge> self(this);
    // Read before awaiting so the origin can be compared with the address once the answer is
    // ready.
    const QUrl asked = _pageUrl ? _pageUrl() : QUrl();
    const Answer answer = co_await call(std::move(arguments));
    if (!self)
        co_return;
    // The document that asked is gone or going (another document told its
    // id, another load began, or the view now shows a page of another
    // origin): the answer is not for what is there now.
    const QUrl now = self->_pageUrl ? self->_pageUrl() : QUrl();
    const bool samePage = self->_disposed || self->_currentPage == page;
    if (!samePage || self->_document != load || !sameOrigin(asked, now)) {
        Log::d(QStringLiteral("VrelJsBridge: answer dropped, the page has changed: id=") + callId);
        co_return;
    }
    QJsonObject reply;
    if (answer.error)
        reply.insert(QStringLiteral("error"), *answer.error);
    else
        reply.insert(QStringLiteral("value"), answer.value);
    emit self->answered(callId, reply);
}

QCoro::Task<VrelJsBridge::Answer> VrelJsBridge::call(QJsonArray arguments)
{
    // Refusal is checked first, so a refused page gets null for any argument list, even an empty
    // one.
    const QUrl page = _pageUrl ? _pageUrl() : QUrl();
    const QJsonValue first = arguments.isEmpty() ? QJsonValue(QJsonValue::Null) : arguments.at(0);
    if (!_pageMayCall(page)) {
        Log::e(QStringLiteral("VrelJsBridge: refused method=") + compact(first) + QStringLiteral(", page=") +
               BrowserRules::maskUrl(page.toString()));
        co_return Answer{};
    }
    if (arguments.isEmpty())
        co_return Answer{};
    // A number or object as method is rejected; null and undefined fall through to a null answer
    // after params are read.
    if (!first.isString() && !first.isNull() && !first.isUndefined())
        co_return rejected(QStringLiteral("VrelJsBridge: method must be a string"));
    std::optional<QJsonObject> params;
    if (arguments.size() >= 2)
        params = asStringKeyMap(arguments.at(1));
    if (!first.isString())
        co_return Answer{};
    const QString method = first.toString();
    Log::d(QStringLiteral("VrelJsBridge call: method=") + method + QStringLiteral(", params=") +
           (params ? compact(*params) : QStringLiteral("null")));

    if (method == QLatin1String("trackEvent"))
        co_return _trackEvent(params);
    if (method == QLatin1String("showShareDialog"))
        co_return co_await _showShareDialog(params);
    if (method == QLatin1String("getPublicInfo")) {
        const nlohmann::ordered_json info = co_await DeviceUtils::getPublicInfo();
        Answer answer;
        answer.value = QJsonDocument::fromJson(QByteArray::fromStdString(info.dump())).object();
        co_return answer;
    }
    if (method == QLatin1String("getUserInfo"))
        co_return _getUserInfo();
    Log::e(QStringLiteral("VrelJsBridge: unknown method=") + method);
    co_return Answer{};
}

VrelJsBridge::Answer VrelJsBridge::_trackEvent(const std::optional<QJsonObject> &params)
{
    if (!params)
        return {};
    std::optional<QString> eventName;
    std::optional<QString> eventDesc;
    try {
        eventName = optionalText(*params, QStringLiteral("eventName"));
        eventDesc = optionalText(*params, QStringLiteral("eventDesc"));
    } catch (const std::invalid_argument &e) {
        return rejected(QString::fromUtf8(e.what()));
    }
    // Nested params must be an object if present; an array or a string rejects the whole call
    // before anything is reported.
    const QJsonValue given = params->value(QStringLiteral("params"));
    std::optional<QJsonObject> eventParams;
    if (given.isObject())
        eventParams = given.toObject();
    else if (!given.isUndefined() && !given.isNull())
        return rejected(QStringLiteral("params must be an object"));
    // An absent or empty name is not an error: the call resolves null and nothing is reported.
    if (!eventName || eventName->isEmpty())
        return {};
    const QByteArray paramsJson =
        eventParams ? QJsonDocument(*eventParams).toJson(QJsonDocument::Compact) : QByteArray();
    // Name and description lengths count UTF-16 code units, and params count bytes of compact
    // UTF-8 JSON; a 65-character name or a 4097-byte params object is rejected.
    if (eventName->size() > kMaxEventNameLength || (eventDesc && eventDesc->size() > kMaxEventDescLength) ||
        paramsJson.size() > kMaxEventParamsBytes)
        return rejected(QStringLiteral("trackEvent: too large"));

    Log::d(QStringLiteral("VrelJsBridge trackEvent: eventName=") + *eventName + QStringLiteral(", params=") +
           (eventParams ? QString::fromUtf8(paramsJson) : QStringLiteral("null")));
    std::optional<nlohmann::ordered_json> reported;
    if (eventParams)
        reported = nlohmann::ordered_json::parse(paramsJson.toStdString());
    reportEvent(EventPair{*eventName, eventDesc.value_or(QString())}, std::move(reported), false);
    return {};
}

QCoro::Task<VrelJsBridge::Answer> VrelJsBridge::_showShareDialog(std::optional<QJsonObject> params)
{
    Answer no;
    no.value = false;
    if (!params)
        co_return no;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> desc;
    std::optional<QString> copyLink;
    try {
        url = optionalText(*params, QStringLiteral("url"));
        title = optionalText(*params, QStringLiteral("title"));
        desc = optionalText(*params, QStringLiteral("desc"));
        copyLink = optionalText(*params, QStringLiteral("copyLink"));
    } catch (const std::invalid_argument &e) {
        co_return rejected(QString::fromUtf8(e.what()));
    }
    // An empty string counts as present; only absent or null fails.
    if (!url || !title || !desc || !copyLink) {
        Log::e(QStringLiteral("VrelJsBridge showShareDialog: missing required params"));
        co_return no;
    }
    LinkSharing *sharing = _parts.sharing;
    if (!sharing) {
        Log::e(QStringLiteral("VrelJsBridge showShareDialog: no share sheet"));
        co_return no;
    }
    std::optional<bool> shared;
    try {
        // Only runtime_error becomes a rejected answer. Any other exception leaves call() and
        // reaches handleCall's handler, where it is logged and no answer is emitted.
        shared = co_await sharing->showShareDialog(*copyLink, *desc, *title, *url);
    } catch (const std::runtime_error &e) {
        co_return rejected(QString::fromUtf8(e.what()));
    }
    Answer answer;
    if (shared)
        answer.value = *shared;
    co_return answer;
}

VrelJsBridge::Answer VrelJsBridge::_getUserInfo() const
{
    QString uid;
    QString token;
    // The session is looked up on each call. Without one, both fields are empty strings; a session
    // without a uid gives an empty uid.
    if (const UserSession *session = _parts.session()) {
        uid = session->currentUid().value_or(QString());
        token = session->token();
    }
    Answer answer;
    answer.value = QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("token"), token}};
    return answer;
}

#include "moc_vrel_js_bridge.cpp"
