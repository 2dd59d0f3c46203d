/*
 * Builds a loopback server of the chosen kind and registers one handler per page path. Most
 * handlers answer a fixed HTML body kept in this file; /qwebchannel.js is read from Qt's
 * resources, and /held.html keeps its send step until releaseHeld() runs it. origin() and url()
 * read the server's port each time they are called. callsScript() fills a script template with the
 * caller's JSON.
 */
#include "fakes/fake_web_pages.h"

#include "fakes/tls_identity.h"

#include <QFile>

namespace {

// Every page goes through here, so all pages carry the same UTF-8 HTML content type.
FakeReply html(const QByteArray &body)
{
    FakeReply reply;
    reply.body = body;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

const QByteArray kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head>
<body><p>page</p></body></html>)";

// The title is set in the load handler and changed again in a zero-delay timer, so the first title
// lasts only until that timer runs.
const QByteArray kTitle = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head>
<body><script>
window.addEventListener('load', function () {
  document.title = '帮助与客服';
  setTimeout(function () { document.title = 'later'; }, 0);
});
</script></body></html>)";

const QByteArray kAbout = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>帮助与客服</title></head>
<body><p>help</p></body></html>)";

const QByteArray kHeld = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>held</title></head>
<body><p>held</p></body></html>)";

// The message listener is added before the iframe exists, so a report posted as soon as the frame
// loads is not missed. The frame's address is the inner query parameter after URLSearchParams has
// unescaped it.
const QByteArray kFrame = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>frame</title></head>
<body><script>
window.addEventListener('message', function (event) { document.title = 'frame ' + JSON.stringify(event.data); });
var frame = document.createElement('iframe');
frame.src = new URLSearchParams(location.search).get('inner');
document.body.appendChild(frame);
</script></body></html>)";

// Without the transport it reports at once. With it, it waits for the channel and then for an
// answered signal whose id is 'frame'. Each page posts its report only once. documentStarted is
// sent before handleCall.
const QByteArray kInner = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body><script src="/qwebchannel.js"></script><script>
var report = { bridge: typeof window.VrelJsBridge !== 'undefined',
               transport: typeof qt !== 'undefined' && !!qt.webChannelTransport };
if (!report.transport) {
  parent.postMessage(report, '*');
} else {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var bridge = channel.objects.VrelJsBridge;
    if (!bridge) { report.answer = 'no object'; parent.postMessage(report, '*'); return; }
    bridge.answered.connect(function (id, reply) {
      if (id !== 'frame') return;
      report.answer = reply;
      parent.postMessage(report, '*');
    });
    bridge.documentStarted('frame');
    bridge.handleCall('frame', 'frame', ['getUserInfo', {}]);
  });
}
</script></body></html>)";

} // namespace

FakeWebPages::FakeWebPages(Kind kind) : _kind(kind)
{
    // Https and Http use the server's own setups. UntrustedHttps gets an identity from a fresh
    // authority, valid for 2 days. TestTls::trustInThisProcess adds only its own authority, never
    // this one.
    switch (kind) {
    case Kind::Https:
        _server = std::make_unique<FakeHttpsServer>(FakeHttpsServer::Scheme::Https);
        break;
    case Kind::Http:
        _server = std::make_unique<FakeHttpsServer>(FakeHttpsServer::Scheme::Http);
        break;
    case Kind::UntrustedHttps:
        _server = std::make_unique<FakeHttpsServer>(TlsIdentity::make(QStringLiteral("Untrusted Test Authority"), 2));
        break;
    }
    _server->on(QStringLiteral("/page.html"), [](const FakeRequest &) { return html(kPage); });
    _server->on(QStringLiteral("/title.html"), [](const FakeRequest &) { return html(kTitle); });
    _server->on(QStringLiteral("/file/about.html"), [](const FakeRequest &) { return html(kAbout); });
    _server->on(QStringLiteral("/frame.html"), [](const FakeRequest &) { return html(kFrame); });
    // The handler captures this, which is safe because _server is owned here and is destroyed with
    // this object.
    _server->on(QStringLiteral("/held.html"), [this](const FakeRequest &) {
        FakeReply reply = html(kHeld);
        // The defer hook stores the send step instead of answering, so the page goes out only when
        // releaseHeld() calls it.
        reply.defer = [this](std::function<void()> send) { _held.push_back(std::move(send)); };
        return reply;
    });
    _server->on(QStringLiteral("/inner.html"), [](const FakeRequest &) { return html(kInner); });
    _server->on(QStringLiteral("/qwebchannel.js"), [](const FakeRequest &) {
        QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        FakeReply reply;
        // If the resource cannot be opened, the script is served empty and inner.html then has no
        // QWebChannel to use.
        reply.body = client.open(QIODevice::ReadOnly) ? client.readAll() : QByteArray();
        reply.contentType = "text/javascript";
        return reply;
    });
}

FakeWebPages::~FakeWebPages() = default;

int FakeWebPages::releaseHeld()
{
    // The list is moved out before sending. A send that leads to another /held.html request then
    // adds to a fresh _held, not to the list being looped over. clear() leaves the moved-from
    // vector empty for sure.
    std::vector<std::function<void()>> held = std::move(_held);
    _held.clear();
    for (const std::function<void()> &send : held)
        send();
    return static_cast<int>(held.size());
}

bool FakeWebPages::start()
{
    return _server->start();
}

QString FakeWebPages::origin() const
{
    return (_kind == Kind::Http ? QStringLiteral("http://127.0.0.1:") : QStringLiteral("https://127.0.0.1:")) +
           QString::number(_server->port());
}

QUrl FakeWebPages::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

QString FakeWebPages::callsScript(const QString &callsJson)
{
    // %1 is pasted in as script text, so callsJson must be a valid JavaScript array literal. Calls
    // are awaited one after another, and a rejection is recorded without stopping the rest. An
    // undefined answer becomes null, so JSON.stringify keeps the value key.
    return QStringLiteral(R"JS((async function () {
  var calls = %1;
  var results = [];
  for (var i = 0; i < calls.length; i++) {
    try {
      var value = await window.VrelJsBridge.call.apply(null, calls[i]);
      results.push({ value: value === undefined ? null : value });
    } catch (e) {
      results.push({ rejected: String(e && e.message ? e.message : e) });
    }
  }
  document.title = 'done ' + JSON.stringify(results);
})();)JS")
        .arg(callsJson);
}
