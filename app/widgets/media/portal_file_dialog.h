#pragma once

// PortalFileDialog: the desktop's own file chooser, through the desktop portal
// on the session bus (org.freedesktop.portal.FileChooser), in a window of the
// desktop's over the app's (`parentWindow`, "x11:<id>" or empty), with the
// title given: several files, filtered to the name filters given (each
// "名称 (*.a *.b)"; a pattern matches its extension in either case), starting
// in `startFolder`.
//  - available(): whether a portal with a file chooser answers on the bus,
//    within kCallLimitMs;
//  - openFiles(): the chosen files' paths, or nothing when the user cancels;
//    throws when the portal refuses the request or does not take it within
//    kCallLimitMs. Once the chooser is up, the user decides how long it takes.
// Main thread only.

#include "widgets/media/desktop_file_picker.h"

#include <QDBusConnection>
#include <QList>
#include <QString>

class PortalFileDialog : public FileDialogBackend {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
    static constexpr int kCallLimitMs = 3000;

    PortalFileDialog(QDBusConnection bus, QString parentWindow, QString startFolder);

    QCoro::Task<bool> available();
    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList nameFilters) override;

    // One filter as the portal takes it: a name and its glob patterns.
    struct Filter {
        QString name;
        QStringList patterns;
        bool operator==(const Filter &) const = default;
    };
    // The portal's filters of name filters like "图片 (*.jpg *.png)".
    static QList<Filter> filtersOf(const QStringList &nameFilters);

private:
    QDBusConnection _bus;
    QString _parentWindow;
    QString _startFolder;
};
