/*
 * Places the first-run guide's picture and its invisible tap zones in the window, and drives the
 * guide's pager. QML reports each settled page; a tap on the bottom zone either requests the next
 * page or finishes the guide. Finishing reports the guide event and closes the overlay, at most
 * once.
 */
#include "pages/popup/new_guide_controller.h"

#include "core/event_const.h"
#include "core/seams/usage_events.h"

#include <algorithm>

namespace {

constexpr qreal kGuideWidth = 853;
constexpr qreal kGuideHeight = 1844;
constexpr qreal kDesignWidth = 375;

} // namespace

GuideLayout guideLayout(QSizeF window, qreal topInset)
{
    // Clamped at 0, so an inset taller than the window gives a zero scale rather than a negative
    // one.
    const qreal availableHeight = std::max<qreal>(0, window.height() - topInset);
    // The smaller ratio keeps the whole picture inside. Example: a 375×812 window with no inset
    // gives min(375/853, 812/1844) ≈ min(0.4396, 0.4403) = 0.4396. The size is then 375 × ≈810.7,
    // with ≈0.7 of space above and below, and unit = 375/375 = 1.
    const qreal scale = std::min(window.width() / kGuideWidth, availableHeight / kGuideHeight);
    const QSizeF size(kGuideWidth * scale, kGuideHeight * scale);
    const QRectF area(QPointF((window.width() - size.width()) / 2, topInset + (availableHeight - size.height()) / 2),
                      size);
    const qreal unit = area.width() / kDesignWidth;
    GuideLayout layout;
    layout.area = area;
    // With unit 1 the zone runs from 140 above the area's bottom edge down to 40 above it.
    layout.bottomZone = QRectF(area.left(), area.bottom() - (40 + 100) * unit, area.width(), 100 * unit);
    layout.skipZone = QRectF(area.right() - 100 * unit, area.top(), 100 * unit, 80 * unit);
    return layout;
}

NewGuideController::NewGuideController(QObject *parent) : OverlayBodyController(parent) {}

QStringList NewGuideController::pages() const
{
    QStringList pages;
    for (int page = 1; page <= kPageCount; ++page)
        pages << QStringLiteral("qrc:/assets/images/img_guide_%1.webp").arg(page);
    return pages;
}

QVariantMap NewGuideController::layout(qreal width, qreal height, qreal topInset) const
{
    const GuideLayout found = guideLayout(QSizeF(width, height), topInset);
    return {{QStringLiteral("area"), found.area},
            {QStringLiteral("bottomZone"), found.bottomZone},
            {QStringLiteral("skipZone"), found.skipZone}};
}

void NewGuideController::pageSettled(int index)
{
    // The clamp keeps an out-of-range index from the pager on a real page; settling on the current
    // page emits nothing.
    const int page = std::clamp(index, 0, kPageCount - 1);
    if (page == _index)
        return;
    _index = page;
    emit currentIndexChanged();
}

void NewGuideController::tapBottom()
{
    if (_index >= kPageCount - 1) {
        _finish("complete");
        return;
    }
    emit pageRequested(_index + 1);
}

void NewGuideController::tapSkip()
{
    if (skipVisible())
        _finish("skip");
}

void NewGuideController::_finish(const char *type)
{
    // _finished blocks a second report, and isClosing stops a finish once the overlay is already
    // closing for another reason.
    if (_finished || isClosing())
        return;
    _finished = true;
    reportEvent(EventConst::guideComplete, nlohmann::ordered_json{{"type", type}});
    closeWith(true);
}

#include "moc_new_guide_controller.cpp"
