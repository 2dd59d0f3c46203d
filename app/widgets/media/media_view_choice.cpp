/*
 * Turns a QML item and path into the kind and source that the view shows. Each setter stores its
 * value and calls _update, which unpacks a PickedFile from the variant, asks the static choose()
 * and emits changed. Because choose() is pure, the whole decision can be checked without an
 * object.
 */
#include "widgets/media/media_view_choice.h"

#include <QFileInfo>
#include <QImageReader>

MediaViewChoice::Choice MediaViewChoice::choose(const std::optional<PickedFile> &item, const QString &path)
{
    if (item)
        return {Thumbnail, item->thumbnail()};
    // "https" paths also begin with "http". Network paths are not checked any further.
    if (!path.isEmpty() && path.startsWith(QLatin1String("http")))
        return {Network, QUrl(path)};
    const QFileInfo file(path);
    const bool exists = !path.isEmpty() && file.isFile();
    // A non-empty path with no file behind it is a placeholder. So the next check catches only the
    // empty path.
    if (!path.isEmpty() && !exists)
        return {Placeholder, {}};
    if (!exists)
        return {ErrorMark, {}};
    const QUrl local = QUrl::fromLocalFile(file.absoluteFilePath());
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return {Svg, local};
    if (MediaFiles::isViewablePicture(path))
        return QImageReader(path).canRead() ? Choice{Picture, local} : Choice{ErrorMark, {}};
    return {VideoMark, {}};
}

void MediaViewChoice::setPath(const QString &path)
{
    // A repeated path is skipped. setItem, in contrast, always recomputes.
    if (path == _path)
        return;
    _path = path;
    _update();
}

void MediaViewChoice::setItem(const QVariant &item)
{
    _item = item;
    _update();
}

void MediaViewChoice::_update()
{
    std::optional<PickedFile> picked;
    // Only a variant holding exactly a PickedFile counts as an item. Anything else is treated as
    // no item.
    if (_item.metaType() == QMetaType::fromType<PickedFile>())
        picked = _item.value<PickedFile>();
    const Choice choice = choose(picked, _path);
    _kind = choice.kind;
    _source = choice.source;
    emit changed();
}

#include "moc_media_view_choice.cpp"
