/*
 * Implements a QIconEngine that builds its QIcon from the file path only when a paint or query
 * first needs it. Every override goes through _loaded(), which builds the icon once and then
 * reuses it.
 */
#include "desktop/file_icon_engine.h"

#include <QPainter>

FileIconEngine::FileIconEngine(QString path) : _path(std::move(path)) {}

QIcon &FileIconEngine::_loaded()
{
    // Once emplaced, the icon is kept even if the file gave nothing, so each engine reads its file
    // at most once.
    if (!_icon)
        _icon.emplace(_path);
    return *_icon;
}

void FileIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    _loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize FileIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return _loaded().actualSize(size, mode, state);
}

QPixmap FileIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return _loaded().pixmap(size, mode, state);
}

QPixmap FileIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    return _loaded().pixmap(size, scale, mode, state);
}

QList<QSize> FileIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return _loaded().availableSizes(mode, state);
}

bool FileIconEngine::isNull()
{
    return _loaded().isNull();
}

QString FileIconEngine::key() const
{
    return QStringLiteral("FileIconEngine");
}

QIconEngine *FileIconEngine::clone() const
{
    auto *copy = new FileIconEngine(_path);
    // A loaded source gives a loaded copy; an unloaded one gives a copy that reads the file
    // itself.
    copy->_icon = _icon;
    return copy;
}
