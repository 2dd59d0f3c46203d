/*
 * Sorts file names into the pictures the views draw, the pictures the pickers accept and videos,
 * going only by the lower-cased extension, and gives PickedFile its derived properties.
 * PickedFile::of fills a record from the file system, and its thumbnail address comes from
 * MediaThumbnailProvider.
 */
#include "widgets/media/media_files.h"

#include "widgets/media/media_thumbnail_provider.h"

#include <QFileInfo>

namespace MediaFiles {

QString extensionOf(const QString &name)
{
    // A name without a "." has no extension: a file named "png" is no picture.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For "Photo.JPG" the last dot is at 5 and the result is "jpg". For "a.tar.gz" it is "gz". For
    // "name." it is empty, which matches no list.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isViewablePicture(const QString &name)
{
    // Built once, on the first call. contains() compares by case here, which is why extensionOf
    // lowers the case first.
    static const QStringList pictures = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                         QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp")};
    return pictures.contains(extensionOf(name));
}

bool isImageFile(const QString &name)
{
    // This is the wider list that the pickers use through PickedFile::isImage: the viewable
    // pictures plus heif and svg.
    static const QStringList pictures = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                         QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
                                         QStringLiteral("heif"), QStringLiteral("svg")};
    return pictures.contains(extensionOf(name));
}

bool isVideoFile(const QString &name)
{
    static const QStringList videos = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                                       QStringLiteral("mkv"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                       QStringLiteral("webm")};
    return videos.contains(extensionOf(name));
}

} // namespace MediaFiles

bool PickedFile::isImage() const
{
    return MediaFiles::isImageFile(name);
}

bool PickedFile::isVideo() const
{
    return MediaFiles::isVideoFile(name);
}

QUrl PickedFile::thumbnail() const
{
    // The address is keyed by path, not name, so it depends on the path being absolute, as of()
    // makes it.
    return MediaThumbnailProvider::urlFor(path);
}

PickedFile PickedFile::of(const QString &path)
{
    const QFileInfo info(path);
    // A relative path is resolved against the current directory. The size is 0 when the file does
    // not exist.
    return PickedFile{info.fileName(), info.absoluteFilePath(), info.size()};
}

#include "moc_media_files.cpp"
