#pragma once

// Picked files and the extension lists of the media views and pickers. An
// extension is the part of a name after its last ".", lower-cased; a name
// without a "." has none.
//  - pictures the media views draw: jpg, jpeg, png, gif, bmp, webp;
//  - pictures the pickers accept: those and heif, svg;
//  - videos: mp4, mov, avi, mkv, wmv, flv, webm.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

enum class MediaType { image, video };

// One file the user picked: its name, its path and its size.
struct PickedFile {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(bool isImage READ isImage)
    Q_PROPERTY(bool isVideo READ isVideo)
    Q_PROPERTY(QUrl thumbnail READ thumbnail)
    Q_PROPERTY(QUrl fileUrl READ fileUrl)

public:
    QString name;
    QString path;
    qint64 size = 0;

    bool isImage() const;
    bool isVideo() const;
    // Its 300×300 JPEG thumbnail, as QML loads it.
    QUrl thumbnail() const;
    QUrl fileUrl() const { return QUrl::fromLocalFile(path); }

    static PickedFile of(const QString &path);
    bool operator==(const PickedFile &) const = default;
};
Q_DECLARE_METATYPE(PickedFile)

namespace MediaFiles {

QString extensionOf(const QString &name);
// The pictures the media views draw.
bool isViewablePicture(const QString &name);
bool isImageFile(const QString &name);
bool isVideoFile(const QString &name);

} // namespace MediaFiles
