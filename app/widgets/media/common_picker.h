#pragma once

// CommonPicker: the full-screen viewer over picked media, opened at one of
// them; gives the list the viewer returns (the one it was given), or nothing
// when it was closed another way. Without state of its own; it shows the viewer
// on the overlay it was given. The composition root holds the process's one
// and registers it.
//
// MediaViewerController is the viewer's side: the items, the one shown, and
// the close button.

#include "common/dialog/overlay_body_controller.h"
#include "widgets/media/media_files.h"

#include <QCoroTask>
#include <QList>
#include <QVariantList>

#include <optional>

class OverlayService;

class MediaViewerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CommonPicker")
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)

public:
    MediaViewerController(QList<PickedFile> media, int index, QObject *parent = nullptr);

    QVariantList items() const;
    int count() const { return static_cast<int>(_media.size()); }
    int index() const { return _index; }
    void setIndex(int index);
    const QList<PickedFile> &media() const { return _media; }

    // The close button: the viewer hands its list back.
    Q_INVOKABLE void done();

signals:
    void indexChanged();

private:
    QList<PickedFile> _media;
    int _index = 0;
};

class CommonPicker {
public:
    explicit CommonPicker(OverlayService &overlay);

    QCoro::Task<std::optional<QList<PickedFile>>> pushToViewer(int index, QList<PickedFile> media);

    static QUrl viewerBody();

private:
    OverlayService &_overlay;
};
