#include "host_window.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "native/native_channel_handler.h"
#include "platform/theme.h"
#include "plugin_registrant.h"
#include "proxy_plugin/proxy_plugin.h"

#include <QCoreApplication>
#include <QQuickItem>

#include <memory>

using vrel::engine::MethodChannel;
using vrel::engine::ViewController;
using vrel::native::NetworkPathDispatchState;
using vrel::native::NodeProbeDispatchState;
using vrel::native::ProbeMessage;

HostWindow::HostWindow(const vrel::engine::EngineProject &project) : _project(project)
{
    setColor(QColor(0x11, 0x11, 0x11));
}

HostWindow::~HostWindow()
{
    Destroy();
}

bool HostWindow::Create(const QString &title, QPoint origin, QSize size)
{
    Destroy();
    setTitle(title);
    // Qt works in device-independent pixels: the monitor's scale applies on its own.
    setGeometry(QRect(origin, size));
    create();
    vrel::platform::UpdateTitleBarTheme(reinterpret_cast<void *>(winId()));
    _created = OnCreate();
    return _created;
}

bool HostWindow::Show()
{
    bool wasVisible = isVisible();
    _shown = true;
    show();
    return wasVisible;
}

void HostWindow::BringToFront()
{
    // Before its first frame it comes up on its own; after Destroy it stays down.
    if (!_shown || !_created)
        return;
    setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    raise();
    requestActivate();
}

void HostWindow::Destroy()
{
    OnDestroy();
    _created = false;
}

bool HostWindow::OnCreate()
{
    _viewController = std::make_unique<ViewController>(width(), height(), _project);
    vrel::engine::Engine *engine = _viewController->engine();
    if (engine == nullptr || _viewController->view() == nullptr) {
        qCritical("[HostWindow] UI engine failed to start: %s", qPrintable(_viewController->errorString()));
        _viewController.reset();
        return false;
    }
    // The first frame that shows the application's content (the window may
    // have drawn its bare background before that). Connected first, so that it
    // is logged before any work that waits for that frame.
    auto drawn = std::make_shared<QMetaObject::Connection>();
    *drawn = connect(this, &QQuickWindow::frameSwapped, this, [this, drawn] {
        // Frames may be reported from the render thread, several before the
        // first report is handled: only the first one is logged.
        if (!*drawn || !_viewController || _viewController->view() == nullptr ||
            _viewController->view()->childItems().isEmpty())
            return;
        QObject::disconnect(*drawn);
        *drawn = {};
        qInfo("[HostWindow] first frame drawn");
    });
    RegisterPlugins(engine);

    _nodeProbeState = std::make_shared<NodeProbeDispatchState>();
    _pathProbeState = std::make_shared<NetworkPathDispatchState>();
    _progressChannel = std::make_unique<MethodChannel>(engine->messenger(), "pellora_network_path_progress");
    _nativeChannel = std::make_unique<MethodChannel>(engine->messenger(), "com.vrel/native_channel");
    vrel::native::NativeChannelHandlerData handlerData{
        _nodeProbeState, _pathProbeState,
        [window = QPointer<HostWindow>(this)](ProbeMessage message, uint64_t requestId) {
            return PostMessage(
                window, message == ProbeMessage::NodeProbeDone ? WM_APP_NODE_PROBE_DONE : WM_APP_PATH_PROBE_EVENT,
                requestId);
        },
        vrel::native::SystemDeviceInfo()};
    _nativeChannel->setMethodCallHandler(
        [handlerData](const vrel::engine::MethodCall &call, std::unique_ptr<vrel::engine::MethodResult> result) {
            vrel::native::HandleNativeChannelCall(handlerData, call, std::move(result));
        });

    // Attach the view as the window's whole content.
    QQuickItem *view = _viewController->view();
    view->setParentItem(contentItem());
    view->setSize(contentItem()->size());
    connect(contentItem(), &QQuickItem::widthChanged, view, [this, view] { view->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, view,
            [this, view] { view->setHeight(contentItem()->height()); });
    // In its window, the proxy plug-in starts its core after the first frame.
    ProxyPluginRegisterWithRegistrar(engine->registrarForPlugin("ProxyPlugin"));

    engine->setNextFrameCallback([this] {
        Show();
        qInfo("[HostWindow] first frame ready, window shown");
    });
    _viewController->forceRedraw();
    return true;
}

void HostWindow::OnDestroy()
{
    // Every pending probe call is answered before its channel goes.
    if (_pathProbeState) {
        _pathProbeState->Close();
        _pathProbeState.reset();
    }
    _progressChannel.reset();
    if (_nodeProbeState) {
        _nodeProbeState->Close();
        _nodeProbeState.reset();
    }
    _nativeChannel.reset();
    if (_viewController && _viewController->view() != nullptr)
        _viewController->view()->setParentItem(nullptr);
    _viewController.reset();
}

bool HostWindow::MessageHandler(int message, quint64 requestId)
{
    if (message == WM_APP_PATH_PROBE_EVENT && _pathProbeState) {
        vrel::native::DeliverPathProbeEvent(*_pathProbeState, _progressChannel.get(), requestId);
        return true;
    }
    if (message == WM_APP_NODE_PROBE_DONE && _nodeProbeState) {
        vrel::native::DeliverNodeProbeResult(*_nodeProbeState, requestId);
        return true;
    }
    return false;
}

bool HostWindow::PostMessage(QPointer<HostWindow> window, int message, quint64 requestId)
{
    QObject *receiver = window.data();
    if (receiver == nullptr)
        return false;
    return QMetaObject::invokeMethod(
        receiver,
        [window, message, requestId] {
            if (!window.isNull())
                window->MessageHandler(message, requestId);
        },
        Qt::QueuedConnection);
}

bool HostWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        // A close that a watcher of the window refused (QCloseEvent::ignore(),
        // as the application library does while it asks the user) keeps the
        // window and the engine.
        if (!event->isAccepted())
            return true;
        Destroy();
        hide();
        if (_quitOnClose)
            QCoreApplication::exit(0);
        return true;
    }
    return QQuickWindow::event(event);
}
