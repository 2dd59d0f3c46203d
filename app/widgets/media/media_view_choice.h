#pragma once

// MediaViewChoice: what a CommonMediaView shows, decided in this order:
//  1. a picked item: its 300×300 thumbnail;
//  2. a path that begins with "http": the network picture;
//  3. a path that names no existing file: the placeholder;
//  4. otherwise the path as a local file (no path counts as empty):
//     a. no such file: the error mark;
//     b. a name ending in ".svg" (any case): the SVG picture;
//     c. a picture extension: the picture, or the error mark when the file
//        cannot be decoded;
//     d. anything else: the video mark.
// The view declares one and shows what `kind` says, from `source`.

#include "widgets/media/media_files.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

class MediaViewChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(QVariant item READ item WRITE setItem NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)

public:
    enum Kind { Thumbnail, Network, Placeholder, ErrorMark, Svg, Picture, VideoMark };
    Q_ENUM(Kind)

    using QObject::QObject;

    QString path() const { return _path; }
    void setPath(const QString &path);
    QVariant item() const { return _item; }
    void setItem(const QVariant &item);
    Kind kind() const { return _kind; }
    QUrl source() const { return _source; }

    struct Choice {
        Kind kind;
        QUrl source;
    };
    static Choice choose(const std::optional<PickedFile> &item, const QString &path);

signals:
    void changed();

private:
    void _update();

    QString _path;
    QVariant _item;
    Kind _kind = ErrorMark;
    QUrl _source;
};
