#include "desktop/tray_backend.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace {

class QtTrayBackend : public TrayBackend {
public:
    // The icon and the menu go with the backend (its owner ends it while the
    // application still runs), or with the application's run (below),
    // whichever comes first.
    ~QtTrayBackend() override { _release(); }

    bool isAvailable() const override
    {
        // The menu is a widget: without the program's QApplication there is
        // no tray to offer.
        return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr &&
               QSystemTrayIcon::isSystemTrayAvailable();
    }

    void create(const QString &id, const QString &title, const QString &iconPath, const QString &toolTip, bool) override
    {
        destroy();
        QIcon icon(iconPath);
        if (icon.isNull() || icon.availableSizes().isEmpty())
            throw std::runtime_error(("cannot load the tray icon " + iconPath).toStdString());
        _icon = new QSystemTrayIcon(icon);
        _icon->setObjectName(id);
        _icon->setProperty("title", title);
        _icon->setToolTip(toolTip);
        QObject::connect(_icon, &QSystemTrayIcon::activated, _icon, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                emitEvent(QStringLiteral("click"));
                break;
            case QSystemTrayIcon::DoubleClick:
                emitEvent(QStringLiteral("double-click"));
                break;
            case QSystemTrayIcon::Context:
                emitEvent(QStringLiteral("right-click"));
                break;
            case QSystemTrayIcon::MiddleClick:
                emitEvent(QStringLiteral("middle-click"));
                break;
            default:
                break;
            }
        });
        // The icon and its menu belong to the application: they go when its
        // run ends, never in the process's exit handlers after it is gone.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, _icon, [this] { _release(); });
        _icon->show();
    }

    void setToolTip(const QString &toolTip) override
    {
        if (_icon)
            _icon->setToolTip(toolTip);
    }

    void setContextMenu(std::vector<MenuItem> items) override
    {
        if (!_icon)
            return;
        if (_menu)
            _menu->deleteLater();
        _menu = new QMenu();
        for (auto &item : items) {
            if (item.separator) {
                _menu->addSeparator();
                continue;
            }
            QAction *action = _menu->addAction(item.label);
            action->setEnabled(item.enabled);
            QObject::connect(action, &QAction::triggered, action, [onClick = std::move(item.onClick)] {
                if (onClick)
                    onClick();
            });
        }
        // Also attached, so that tray hosts that draw the menu themselves
        // (status notifier items) have it.
        _icon->setContextMenu(_menu);
    }

    void popUpContextMenu() override
    {
        // Some hosts open the attached menu on their own before reporting the
        // right click: never a second one.
        if (_menu && !_menu->isVisible())
            _menu->popup(QCursor::pos());
    }

    // Possibly called from inside the menu's own handling of a click: the
    // icon and the menu are deleted on a later turn of the event loop.
    void destroy() override
    {
        if (_icon) {
            _icon->hide();
            _icon->deleteLater();
        }
        if (_menu)
            _menu->deleteLater();
        _icon = nullptr;
        _menu = nullptr;
    }

private:
    // The run has ended, or the backend goes: no event comes any more, so
    // they go at once.
    void _release()
    {
        if (_icon) {
            _icon->hide();
            delete _icon;
        }
        delete _menu;
    }

    QPointer<QSystemTrayIcon> _icon;
    QPointer<QMenu> _menu;
};

} // namespace

std::shared_ptr<TrayBackend> TrayBackend::system()
{
    return std::make_shared<QtTrayBackend>();
}
