/*
 * Holds the carousel's banners, current page and exposed ids, and reports exposures and clicks to
 * the home controller and through signals.
 */
#include "pages/home/banner_carousel.h"

#include "pages/home/home_controller.h"
#include "utils/log.h"

BannerCarousel::BannerCarousel(QObject *parent) : QObject(parent) {}

// After a new list, the current page is clamped to the last index, or to 0 when the list is empty.
// For example, with page 4 current and three banners left, the current page becomes 2.
void BannerCarousel::setBanners(std::vector<BannerModel> banners)
{
    _banners = std::move(banners);
    emit bannersChanged();
    const int last = std::max(0, count() - 1);
    if (_current > last) {
        _current = last;
        emit currentIndexChanged();
    }
}

QVariantList BannerCarousel::bannersVariant() const
{
    QVariantList out;
    for (const BannerModel &banner : _banners)
        out.append(banner.toVariantMap());
    return out;
}

// A list equal to the current one is ignored, so rebinding the same data from QML emits nothing.
void BannerCarousel::setBannersVariant(const QVariantList &banners)
{
    std::vector<BannerModel> list;
    for (const QVariant &banner : banners)
        list.push_back(BannerModel::fromVariantMap(banner.toMap()));
    if (list == _banners)
        return;
    setBanners(std::move(list));
}

void BannerCarousel::setController(HomeController *controller)
{
    if (_controller == controller)
        return;
    _controller = controller;
    emit controllerChanged();
}

void BannerCarousel::start()
{
    _exposedIds.clear();
    if (_banners.empty())
        return;
    _expose(_banners.front());
}

void BannerCarousel::showPage(int index)
{
    if (index < 0 || index >= count())
        return;
    const BannerModel &banner = _banners[std::size_t(index)];
    if (!_exposedIds.contains(banner.exposureId()))
        _expose(banner);
    if (_current != index) {
        _current = index;
        emit currentIndexChanged();
    }
}

// The banner is copied, so it stays valid even if the list is replaced during the controller call
// or the signal handlers.
void BannerCarousel::tap(int index)
{
    if (index < 0 || index >= count())
        return;
    const BannerModel banner = _banners[std::size_t(index)];
    const QVariantMap map = banner.toVariantMap();
    if (_controller)
        _controller->bannerClick(banner);
    emit clicked(map);
    Log::i(QStringLiteral("Banner clicked: ") + banner.clickUrl.value_or(QString()));
}

// The id is recorded before anything is reported.
void BannerCarousel::_expose(const BannerModel &banner)
{
    _exposedIds.insert(banner.exposureId());
    if (_controller)
        _controller->bannerExpose(banner);
    emit exposed(banner.toVariantMap());
}

#include "moc_banner_carousel.cpp"
