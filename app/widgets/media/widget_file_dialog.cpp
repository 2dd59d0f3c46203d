/*
 * Shows the widgets file-open dialog from a coroutine. openFiles builds a heap-allocated
 * QFileDialog with no widget parent and ties its native window to the app's window. It opens the
 * dialog without blocking and then waits on a shared Completion. Selection, rejection and the
 * dialog's destruction each complete that Completion. When the coroutine resumes, it schedules the
 * dialog for deletion if the dialog still exists.
 */
#include "widgets/media/widget_file_dialog.h"

#include "vrel_async/completion.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <stdexcept>

using vrel::async::Completion;

WidgetFileDialog::WidgetFileDialog(QWindow *parent, QString startFolder)
    : _parent(parent), _startFolder(std::move(startFolder))
{
}

QCoro::Task<std::optional<QStringList>> WidgetFileDialog::openFiles(QString title, QStringList nameFilters)
{
    // QFileDialog is a widget, so it needs a QApplication and not a plain core or GUI application.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        throw std::runtime_error("no widgets application to show the file dialog in");
    auto chosen = Completion<std::optional<QStringList>>::create();
    auto *dialog = new QFileDialog(nullptr, title, _startFolder, nameFilters.join(QStringLiteral(";;")));
    dialog->setObjectName(QStringLiteral("mediaFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->resize(kSize);
    if (_parent) {
        // winId() creates the native window now, so windowHandle() gives a QWindow to set the
        // transient parent on before the dialog is shown.
        dialog->winId();
        if (QWindow *own = dialog->windowHandle())
            own->setTransientParent(_parent);
    }
    // Queued: the waiter goes on once the dialog's own signal has returned.
    QObject::connect(
        dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList &files) { chosen->complete(files); },
        Qt::QueuedConnection);
    QObject::connect(
        dialog, &QDialog::rejected, dialog, [chosen] { chosen->complete(std::nullopt); }, Qt::QueuedConnection);
    // This connection is direct and has no context object, so a dialog deleted elsewhere still
    // resumes the waiter, with nothing, rather than leaving it waiting.
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen->complete(std::nullopt); });
    dialog->open();
    // The dialog may already be gone when the wait ends, so it is tracked by a guarded pointer.
    const QPointer<QFileDialog> open(dialog);
    const std::optional<QStringList> files = co_await chosen->wait();
    if (open)
        open->deleteLater();
    co_return files;
}
