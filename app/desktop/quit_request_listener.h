#pragma once

// QuitRequestListener: the application's quit requests
// (QCoreApplication::quit(); the program sends one for a termination signal,
// a desktop's logout or shutdown). A request ends the client as the close
// dialog's exit does (AppWindowListener::exitApp: a connected boost is
// stopped, so that the service hears of its end, the tray is removed and the
// window destroyed, which ends the program's run), then ends the event loop
// with exit code 0 in case no window did. A request while one runs is let go.
// The program bounds the wait. It hears requests from listen() on, while it
// lives. Main thread only.

#include <QCoroTask>
#include <QObject>

#include <functional>

class QCoreApplication;

class QuitRequestListener : public QObject {
public:
    using Quit = std::function<QCoro::Task<>()>;

    explicit QuitRequestListener(Quit quit);

    void listen(QCoreApplication *application);
    bool isQuitting() const { return _quitting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _quit();

    Quit _quitClient;
    bool _quitting = false;
};
