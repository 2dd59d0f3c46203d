#include "host_window.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "platform/theme.h"
#include "plugin_registrant.h"

#include <QCoreApplication>
#include <QQuickItem>

#include <memory>

using vrel::engine::MethodChannel;
using vrel::engine::ViewController;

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
    show();
    return wasVisible;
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
    RegisterPlugins(engine);

    _progressChannel = std::make_unique<MethodChannel>(engine->messenger(), "pellora_network_path_progress");
    _nativeChannel = std::make_unique<MethodChannel>(engine->messenger(), "com.vrel/native_channel");

    // Attach the view as the window's whole content.
    QQuickItem *view = _viewController->view();
    view->setParentItem(contentItem());
    view->setSize(contentItem()->size());
    connect(contentItem(), &QQuickItem::widthChanged, view, [this, view] { view->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, view,
            [this, view] { view->setHeight(contentItem()->height()); });

    engine->setNextFrameCallback([this] {
        // Frames may be reported from the render thread, several before the
        // first report is handled: only the first one is logged.
        auto drawn = std::make_shared<QMetaObject::Connection>();
        *drawn = connect(this, &QQuickWindow::frameSwapped, this, [drawn] {
            if (!*drawn)
                return;
            QObject::disconnect(*drawn);
            *drawn = {};
            qInfo("[HostWindow] first frame drawn");
        });
        Show();
        qInfo("[HostWindow] first frame ready, window shown");
    });
    _viewController->forceRedraw();
    return true;
}

void HostWindow::OnDestroy()
{
    _progressChannel.reset();
    _nativeChannel.reset();
    if (_viewController && _viewController->view() != nullptr)
        _viewController->view()->setParentItem(nullptr);
    _viewController.reset();
}

bool HostWindow::MessageHandler(int, quint64)
{
    return false;
}

void HostWindow::PostMessage(QPointer<HostWindow> window, int message, quint64 requestId)
{
    QObject *receiver = window.data();
    if (receiver == nullptr)
        return;
    QMetaObject::invokeMethod(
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
        Destroy();
        hide();
        if (_quitOnClose)
            QCoreApplication::exit(0);
        return true;
    }
    return QQuickWindow::event(event);
}
