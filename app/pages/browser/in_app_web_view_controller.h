#pragma once

// InAppWebViewController: the screen of "/webView" {title, url, from,
// onWebContentVisible}. The page bar's title (replaced once by the page's own
// title when opened without one), "未找到链接" without an address, the
// close with the visited URL as the result, and on the help page the bottom
// bar's entries and the view time reported when the screen goes.
//
// The opener's onWebContentVisible runs at most once: after both the entry
// animation (the route's duration, on the library clock) and the first
// content signal of the browser, then after the next frame, and never once
// the screen has closed.
//
// It makes the embedded browser's controller (`browser`) on the screen's title
// and address with the browser's parts its own Parts carry and takes its
// title, close and content signals; the page hands it to its VrelBrowser.

#include "features_shared/browser/vrel_browser_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vrel::async {
class TimerHandle;
}

class QQuickWindow;
class DependencyRegistry;
class SupportPages;

class InAppWebViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(bool isHelpPage READ isHelpPage CONSTANT)
    Q_PROPERTY(VrelBrowserController *browser READ browser CONSTANT)

public:
    // Runs `action` after the next frame of the screen.
    using FrameHook = std::function<void(std::function<void()> action)>;

    // The customer service's way in, may be missing; what the embedded
    // browser works with, whose hosted pages tell which address is the help
    // page (none: no help page).
    struct Parts {
        SupportPages *support = nullptr;
        VrelBrowserController::Parts browser;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    InAppWebViewController(Parts parts, const QVariant &arguments, QObject *parent = nullptr);
    ~InAppWebViewController() override;

    QString title() const { return _title; }
    QString url() const { return _url; }
    bool isHelpPage() const { return _isHelpPage; }
    VrelBrowserController *browser() const { return _browser; }
    bool visibleNotified() const { return _visibleNotified; }

    // The page's window for the next-frame hand-off (else tests give a hook).
    Q_INVOKABLE void attachWindow(QQuickWindow *window);
    void setFrameHook(FrameHook hook) { _frameHook = std::move(hook); }

    // What the browser reports.
    void pageTitlePicked(const QString &title);
    void closeWithUrl(const QString &url);
    void webContentVisible();
    Q_INVOKABLE void feedbackTapped();
    Q_INVOKABLE void contactTapped();
    // The screen is gone: no hand-off any more; the help page's view time.
    Q_INVOKABLE void pageClosed();

signals:
    void titleChanged();

private:
    void _onRouteAnimationCompleted();

    void _notifyAfterFrame();

    Parts _parts;
    VrelBrowserController *_browser = nullptr;

    QString _title;
    QString _url;
    QString _from;
    bool _isHelpPage = false;
    std::function<void()> _onWebContentVisible;
    std::shared_ptr<vrel::async::TimerHandle> _animation;
    qint64 _startMs = 0;
    bool _routeAnimationCompleted = false;
    bool _webContentVisible = false;
    bool _visibleNotified = false;
    bool _closed = false;
    QPointer<QQuickWindow> _window;
    FrameHook _frameHook;
};
