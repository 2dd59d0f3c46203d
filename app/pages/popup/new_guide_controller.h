#pragma once

// The first-run guide's body (DialogNewGuideWidget): three full-page pictures
// ("assets/images/img_guide_1..3.webp", aspect 853:1844) in a horizontal
// pager, with invisible tap zones over the buttons the pictures draw.
//  - guideLayout: the guide area fitted whole into the window below its top
//    inset and centred; the zones in units of that area (its width / 375):
//    the bottom zone across the area, 100 high, 40 above its lower edge; the
//    skip zone 100 wide and 80 high in its top-right corner.
//  - NewGuideController: the page in view (set whenever a page settles); the
//    bottom zone asks the pager for the next page (pageRequested, animated
//    over kPageAnimationMs) and on the last page finishes with "complete";
//    the skip zone exists on the last page only and finishes with "skip".
//    Finishing reports guide_complete {type} and closes the guide with true,
//    once.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"

#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

struct GuideLayout {
    QRectF area;
    QRectF bottomZone;
    QRectF skipZone;
};

GuideLayout guideLayout(QSizeF window, qreal topInset);

class NewGuideController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the first-run guide's launcher")
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool skipVisible READ skipVisible NOTIFY currentIndexChanged)
    Q_PROPERTY(int pageAnimationMs READ pageAnimationMs CONSTANT)

public:
    static constexpr int kPageCount = 3;
    static constexpr int kPageAnimationMs = 250;

    explicit NewGuideController(QObject *parent = nullptr);

    QStringList pages() const;
    int currentIndex() const { return _index; }
    bool skipVisible() const { return _index == kPageCount - 1; }
    int pageAnimationMs() const { return kPageAnimationMs; }

    // {"area", "bottomZone", "skipZone"} of guideLayout, as rectangles.
    Q_INVOKABLE QVariantMap layout(qreal width, qreal height, qreal topInset) const;
    Q_INVOKABLE void pageSettled(int index);
    Q_INVOKABLE void tapBottom();
    Q_INVOKABLE void tapSkip();

signals:
    void currentIndexChanged();
    // The pager moves to `index`, animated.
    void pageRequested(int index);

private:
    void _finish(const char *type);

    int _index = 0;
    bool _finished = false;
};
