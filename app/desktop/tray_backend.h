#pragma once

// TrayBackend: the system tray facility: an icon with tooltip and context
// menu that reports "click", "right-click" and "double-click". QtTrayBackend
// is QSystemTrayIcon with a QMenu (it needs the program's QApplication);
// tests use a recording fake.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TrayBackend {
public:
    struct MenuItem {
        bool separator = false;
        QString label;
        bool enabled = true;
        std::function<void()> onClick;
    };
    using EventHandler = std::function<void(const QString &event)>;

    virtual ~TrayBackend() = default;

    // False when the desktop has no system tray to put an icon into.
    virtual bool isAvailable() const = 0;
    // Creates and shows the icon. Throws when it cannot.
    virtual void create(const QString &id, const QString &title, const QString &iconPath, const QString &toolTip,
                        bool isTemplate) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    virtual void setContextMenu(std::vector<MenuItem> items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;

    void setEventHandler(EventHandler handler) { _handler = std::move(handler); }

    static std::shared_ptr<TrayBackend> system();

protected:
    void emitEvent(const QString &event)
    {
        if (_handler)
            _handler(event);
    }

private:
    EventHandler _handler;
};
