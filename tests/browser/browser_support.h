/*
 * Builds the embedded browser from its QML component inside a 400x600 window and supplies fixed
 * implementations of the hosted-page, service-domain and user-session interfaces. BrowserWindow
 * registers the QML types once per process and attaches its window to UIAdapter for as long as it
 * lives. It owns both the controller and the browser item. The controller is built from whatever
 * parts the dependency registry holds at the moment open() runs. The accessors reach the web view
 * through the item's "view" property, so each of them needs an open() that succeeded.
 */
#pragma once

// The embedded browser in an offscreen window, built from its QML type with a
// controller over the parts registered when it opens, and stand-ins of the
// seams it works with.

#include "core/dependency_registry.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/service_domains.h"
#include "core/seams/user_session.h"
#include "features_shared/browser/vrel_browser_controller.h"
#include "support/async_support.h"
#include "utils/ui_adapter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Registers the module's QML types; BrowserWindow calls it only once per process.
void qml_register_types_Vrel();

// Hosted pages: `help` is the help page; `statics` are the static pages.
struct FixedHostedPages final : HostedPages {
    QString help;
    QStringList statics;
    QString helpPageUrl() const override { return help; }
    // Exact, case-sensitive match on the whole string, so an address that differs only in its
    // query or fragment is not static.
    bool isStaticPage(const QString &address) const override { return statics.contains(address); }
};

// A diagnosis that answers `moves` and counts its calls; the web base to move to.
struct MovingDomains final : ServiceDomains, WebOrigins {
    bool moves = true;
    QString newWebBase;
    // Each diagnosis message in call order; tests count these to see how many diagnoses ran.
    QStringList messages;
    QString apiBaseUrl() const override { return QStringLiteral("https://api.test"); }
    // Records the message and answers `moves` without suspending; the remaining arguments are
    // ignored.
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString, std::optional<qint64>, bool) override
    {
        messages << message;
        co_return moves;
    }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
    QString h5BaseUrl() const override { return newWebBase; }
    bool isManagedH5Uri(const QUrl &) const override { return false; }
};

// Always signed in, with uid u-42 and a fixed token.
struct SignedInUser final : UserSession {
    std::optional<QString> uid = QStringLiteral("u-42");
    QString tokenValue = QStringLiteral("secret-token-value");
    QString token() const override { return tokenValue; }
    bool isLogin() const override { return true; }
    std::optional<QString> currentUid() const override { return uid; }
    qint64 selectModel() const override { return 0; }
    QCoro::Task<> applyInitData(std::optional<nlohmann::ordered_json>) override { co_return; }
    QCoro::Task<> clearAllUserData() override { co_return; }
};

class BrowserWindow {
public:
    BrowserWindow()
    {
        // A function-local static runs the registration only for the first BrowserWindow; later
        // windows in the same process reuse it.
        static const bool registered = [] {
            qml_register_types_Vrel();
            return true;
        }();
        Q_UNUSED(registered);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(400, 600);
        // The adapter points at this window until the destructor detaches it.
        UIAdapter::instance().attach(&window);
    }
    ~BrowserWindow()
    {
        // The item goes before the controller because it was given a raw pointer to `made`; the
        // reverse order would leave QML bound to a freed controller.
        browser.reset();
        made.reset();
        UIAdapter::instance().attach(nullptr);
    }

    // A new browser (the one before goes, then its controller) whose
    // controller has the parts registered now and opens `opening`
    // ({"title", "url", "centerContent"}).
    QQuickItem *open(const QVariantMap &opening)
    {
        // The old item is dropped before `made` is replaced, so it never sees its controller
        // freed.
        browser.reset();
        made = std::make_unique<VrelBrowserController>(
            VrelBrowserController::Parts::fromRegistry(DependencyRegistry::instance()),
            VrelBrowserController::Opening{opening.value(QStringLiteral("title")).toString(),
                                           opening.value(QStringLiteral("url")).toString(),
                                           opening.value(QStringLiteral("centerContent")).toBool()});
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/features_shared/browser/VrelBrowser.qml")));
        browser.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(made.get())}})));
        // On a QML load or creation failure, the component's error text is reported and null is
        // returned; callers assert on the result.
        EXPECT_TRUE(browser) << component.errorString().toStdString();
        if (!browser)
            return nullptr;
        // Parenting to the content item is what puts the browser into the visible window.
        browser->setParentItem(window.contentItem());
        window.show();
        return browser.get();
    }
    // Reads the controller back through QML rather than returning `made`, so tests see what the
    // item actually bound.
    VrelBrowserController *controller() const
    {
        return browser->property("controller").value<VrelBrowserController *>();
    }
    QObject *view() const { return browser->property("view").value<QObject *>(); }
    QString title() const { return view()->property("title").toString(); }
    QUrl url() const { return view()->property("url").toUrl(); }
    // Polls until the view's title starts with `prefix`, giving up after `limitMs` (20 s by
    // default).
    bool waitForTitle(const QString &prefix, int limitMs = 20000) const
    {
        return waitUntil([&] { return title().startsWith(prefix); }, limitMs);
    }
    // The script's result is not returned to the caller.
    void run(const QString &script) const
    {
        QMetaObject::invokeMethod(view(), "runJavaScript", Q_ARG(QString, script));
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<VrelBrowserController> made;
    std::unique_ptr<QQuickItem> browser;
};
