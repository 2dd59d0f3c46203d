#pragma once

// BannerCarousel: the state of the home's banner carousel while the home
// screen shows it: the banners, the current page and the ids already exposed.
//  - start(): the carousel appears: the exposed set is emptied, the first
//    banner is exposed and recorded.
//  - showPage(i): a page change, automatic or by hand (a wrap-around comes
//    as the index it lands on): banner i is exposed unless its id was (a
//    missing id counts as 0); then it is the current page.
//  - setBanners(): the list changed; the pages follow it, the exposed ids and
//    the current page (kept inside the list) stay.
//  - tap(i): the click of banner i, then the log line "Banner clicked: ".
//  - looping/autoPlay/showIndicator: with two banners or more it wraps
//    around, plays by itself (kAutoPlayMs, kMoveMs) and shows its dots.
// Exposures and clicks go to the home controller given (bannerExpose,
// bannerClick), or to `exposed`/`clicked` alone without one. Main thread.

#include "features_shared/activity/banner_model.h"
#include "pages/home/home_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <set>
#include <vector>

class BannerCarousel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList banners READ bannersVariant WRITE setBannersVariant NOTIFY bannersChanged)
    Q_PROPERTY(HomeController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int count READ count NOTIFY bannersChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool looping READ looping NOTIFY bannersChanged)
    Q_PROPERTY(bool autoPlay READ autoPlay NOTIFY bannersChanged)
    Q_PROPERTY(bool showIndicator READ showIndicator NOTIFY bannersChanged)
    Q_PROPERTY(int autoPlayInterval READ autoPlayInterval CONSTANT)
    Q_PROPERTY(int moveDuration READ moveDuration CONSTANT)

public:
    static constexpr int kAutoPlayMs = 5000;
    static constexpr int kMoveMs = 800;

    explicit BannerCarousel(QObject *parent = nullptr);

    void setBanners(std::vector<BannerModel> banners);
    const std::vector<BannerModel> &banners() const { return _banners; }
    QVariantList bannersVariant() const;
    void setBannersVariant(const QVariantList &banners);
    HomeController *controller() const { return _controller; }
    void setController(HomeController *controller);

    int count() const { return int(_banners.size()); }
    int currentIndex() const { return _current; }
    bool looping() const { return count() >= 2; }
    bool autoPlay() const { return count() >= 2; }
    bool showIndicator() const { return count() >= 2; }
    int autoPlayInterval() const { return kAutoPlayMs; }
    int moveDuration() const { return kMoveMs; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void showPage(int index);
    Q_INVOKABLE void tap(int index);

signals:
    void bannersChanged();
    void controllerChanged();
    void currentIndexChanged();
    void exposed(const QVariantMap &banner);
    void clicked(const QVariantMap &banner);

private:
    void _expose(const BannerModel &banner);

    std::vector<BannerModel> _banners;
    QPointer<HomeController> _controller;
    std::set<qint64> _exposedIds;
    int _current = 0;
};
