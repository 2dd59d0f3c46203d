#pragma once

// WidgetFileDialog: the toolkit's file-open dialog as a window of its own over
// the app's (`parent`), modal to it: the platform's native dialog where
// the platform theme offers one (GTK's on such a desktop), else the toolkit's
// own at kSize, in the app's language. It carries the title given. Several
// files, filtered to the name filters given, starting in `startFolder`. Gives
// the chosen paths, or nothing when the user cancels; throws without a
// widgets application to show it in.
// Main thread only.

#include "widgets/media/desktop_file_picker.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWindow>

class WidgetFileDialog : public FileDialogBackend {
public:
    static constexpr QSize kSize{760, 520};

    WidgetFileDialog(QWindow *parent, QString startFolder);

    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList nameFilters) override;

private:
    QPointer<QWindow> _parent;
    QString _startFolder;
};
