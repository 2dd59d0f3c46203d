#pragma once

// The library's root in a 375×812 offscreen window: the design size, so that
// scaled units are pixels. Consent is given, the shell's network check
// answers "online" and the home screen's bootstrap goes to the loopback
// service. A fixture declares it after the store, the shell parts, the
// service and whatever else its screens find, so that it goes first.

#include "features_shared/lifecycle/app_lifecycle.h"
#include "loopback_service.h"
#include "my_app.h"
#include "pages_support.h"
#include "support/async_support.h"
#include "utils/agreement_key.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

void qml_register_types_Vrel();

class RootWindow {
public:
    RootWindow(ShellParts &hooks, LoopbackService &service)
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
        runSync(SPUtils::setBool(kAgreementKey, true));
        hooks->isNoNetwork = []() -> QCoro::Task<bool> { co_return false; };
        service.attach(*hooks);
    }
    ~RootWindow()
    {
        RootReset::clean();
        root.reset();
        UIAdapter::instance().attach(nullptr);
        AppLifecycle::instance().attach(nullptr);
    }
    RootWindow(const RootWindow &) = delete;
    RootWindow &operator=(const RootWindow &) = delete;

    // The root built and shown; its first screen is whatever the navigator
    // holds (the splash when nothing was pushed).
    void build()
    {
        // As the program starts: the root view begins loading first.
        MyApp::preload(&engine);
        MyApp::install(&engine, &window);
        root.reset(MyApp::build(&engine, window.contentItem()));
        ASSERT_TRUE(root);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};
