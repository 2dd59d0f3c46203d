#pragma once

#include "engine/engine_project.h"

#include <QQuickWindow>

#include <memory>

namespace vrel::engine {
class MethodChannel;
class ViewController;
} // namespace vrel::engine

namespace vrel::native {
class NetworkPathDispatchState;
class NodeProbeDispatchState;
} // namespace vrel::native

// Messages that probe workers post to the window, each carrying a request id.
enum HostWindowMessage : int {
    WM_APP_NODE_PROBE_DONE = 0x8000 + 41,
    WM_APP_PATH_PROBE_EVENT = 0x8000 + 42,
};

// The program's main window. It starts the UI engine on the project, creates
// the program's channels and shows itself once the engine has a frame.
class HostWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit HostWindow(const vrel::engine::EngineProject &project);
    ~HostWindow() override;

    // Creates the window (hidden) and runs OnCreate.
    bool Create(const QString &title, QPoint origin, QSize size);
    // Shows the window; returns whether it was visible before.
    bool Show();
    // Shows the window un-minimised, raised and active, once it has shown
    // itself after its first frame and until Destroy.
    void BringToFront();
    // Runs OnDestroy once and hides the window.
    void Destroy();
    void SetQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }

    // Worker threads reach the window only through this: a queued message with
    // the request id, handled on the UI thread. False when it can't be posted.
    static bool PostMessage(QPointer<HostWindow> window, int message, quint64 requestId);

    vrel::engine::ViewController *viewController() const { return _viewController.get(); }

protected:
    virtual bool OnCreate();
    virtual void OnDestroy();
    // Handles a posted message; false when nothing took it.
    virtual bool MessageHandler(int message, quint64 requestId);

    bool event(QEvent *event) override;

private:
    vrel::engine::EngineProject _project;
    std::unique_ptr<vrel::engine::ViewController> _viewController;
    std::unique_ptr<vrel::engine::MethodChannel> _nativeChannel;
    std::shared_ptr<vrel::native::NodeProbeDispatchState> _nodeProbeState;
    std::unique_ptr<vrel::engine::MethodChannel> _progressChannel;
    std::shared_ptr<vrel::native::NetworkPathDispatchState> _pathProbeState;
    bool _created = false;
    bool _shown = false;
    bool _quitOnClose = false;
};
