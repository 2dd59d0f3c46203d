/*
 * Opens the media viewer as an overlay dialog and turns its result back into a file list.
 * pushToViewer creates a MediaViewerController, hands it to the overlay as the body's "controller"
 * property and awaits the entry's result. The controller's done closes the overlay with its list,
 * so only that close yields a list; any other close gives nullopt.
 */
#include "widgets/media/common_picker.h"

#include "common/dialog/overlay_service.h"

#include <algorithm>

MediaViewerController::MediaViewerController(QList<PickedFile> media, int index, QObject *parent)
    : OverlayBodyController(parent), _media(std::move(media))
{
    setIndex(index);
}

QVariantList MediaViewerController::items() const
{
    QVariantList list;
    for (const PickedFile &file : _media)
        list.append(QVariant::fromValue(file));
    return list;
}

void MediaViewerController::setIndex(int index)
{
    // Out-of-range indices are clamped, e.g. 7 with three items becomes 2; an empty list keeps
    // index 0.
    const int bounded = _media.isEmpty() ? 0 : std::clamp(index, 0, static_cast<int>(_media.size()) - 1);
    if (bounded == _index)
        return;
    _index = bounded;
    emit indexChanged();
}

void MediaViewerController::done()
{
    closeWith(QVariant::fromValue(_media));
}

CommonPicker::CommonPicker(OverlayService &overlay) : _overlay(overlay) {}

QUrl CommonPicker::viewerBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/widgets/media/MediaViewer.qml"));
}

QCoro::Task<std::optional<QList<PickedFile>>> CommonPicker::pushToViewer(int index, QList<PickedFile> media)
{
    // Created without a parent; it is listed in dialog.owned instead.
    auto *controller = new MediaViewerController(std::move(media), index);
    OverlayDialog dialog;
    dialog.body = viewerBody();
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.maskColor = QColor(0x11, 0x11, 0x11);
    dialog.maskDismiss = false;
    dialog.animated = false;
    dialog.owned = {controller};
    OverlayEntry *entry = _overlay.show(std::move(dialog));
    const OverlayResult result = co_await entry->result();
    // The result must hold exactly a QList<PickedFile>; a close with any other value, or with
    // none, gives nullopt.
    if (result && result->metaType() == QMetaType::fromType<QList<PickedFile>>())
        co_return result->value<QList<PickedFile>>();
    co_return std::nullopt;
}

#include "moc_common_picker.cpp"
