#pragma once

// Small web pages on a loopback server (https with the test authority, plain
// http, or https with an authority nobody trusts) for the embedded browser
// and its bridge:
//   /page.html        an empty page titled "page"
//   /title.html       no title at first; after load "帮助与客服", then "later"
//   /file/about.html  a hosted static page titled "帮助与客服"
//   /frame.html?inner=<address>  a page holding <address> in an iframe; what
//                     the frame reports by postMessage becomes the title
//                     "frame <report>"
//   /inner.html       reports whether it has window.VrelJsBridge and the web
//                     channel transport, and when it has the transport, what
//                     a direct call of the bridge answered
//   /qwebchannel.js   the web channel's client script
//   /held.html        a page titled "held", answered only when the test
//                     releases it (releaseHeld())
// callsScript() runs bridge calls in the current page and puts
// "done <results>" into its title.

#include "fakes/fake_https_server.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class FakeWebPages {
public:
    enum class Kind { Https, Http, UntrustedHttps };

    explicit FakeWebPages(Kind kind = Kind::Https);
    ~FakeWebPages();

    bool start();
    QString origin() const;
    QUrl url(const QString &pathAndQuery) const;
    FakeHttpsServer &server() { return *_server; }

    // A script that calls window.VrelJsBridge.call(method, params) for each
    // [method, params] of `callsJson` (a JSON array, one after the other) and
    // then sets the title to "done " + a JSON array of {"value": answer} or
    // {"rejected": message}.
    static QString callsScript(const QString &callsJson);

    // Sends the answers to /held.html that wait; how many there were.
    int releaseHeld();

private:
    Kind _kind;
    std::unique_ptr<FakeHttpsServer> _server;
    std::vector<std::function<void()>> _held;
};
