#pragma once

// PackageCardModel: the store's packages as the row of cards shows them, one
// row a package in the service's order. Each row gives PackageCard's values
// and what the store's state adds: whether it is the selected package, the
// price shown ("number": a price cut shows the old price on the tab until its
// coupon has shown, the promotional price on the pushed page), whether the
// price-cut counter runs ("counter": on the tab, once its coupon has shown,
// while the card is fully visible and it has not played), whether the sign is
// shown, and the promotion's count-down text.
//
// The rows are read anew at each call; the view is told of a change when the
// list, the selection, the fully visible cards, the coupons shown or the page
// (tab or pushed) change, and of the count-down texts at every tick, never
// when a price cut is taken by its counter (the counter stays while it
// plays). Main thread only.

#include "models/vip_sku_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

#include <vector>

class StorePromotions;

class PackageCardModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the store's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        TagRole,
        PriceTextRole,
        PriceSignRole,
        PriceNumberRole,
        PriceStruckRole,
        SecondaryTextRole,
        SecondaryStruckRole,
        NoteRole,
        PriceCutRole,
        TimedRole,
        CountdownSecondsRole,
        PromotionalPriceRole,
        ActivityFeeRole,
        StartPriceRole,
        SelectedRole,
        CounterRole,
        ShowSignRole,
        NumberRole,
        CountdownTextRole,
    };

    explicit PackageCardModel(const StorePromotions &promotions, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(_skus.size()); }

    const std::vector<VipSkuModel> &skus() const { return _skus; }
    void setSkus(std::vector<VipSkuModel> skus);
    // The package at `row` without its promotion.
    void dropPromotion(int row);
    void setSelectedRow(int row);
    void setJump(bool jump);

    // The cards fully in view, in order.
    QList<int> visibleRows() const { return _visible; }
    void setVisibleRows(const QList<int> &rows);
    // The view's report of the cards fully in view (after a scroll or not).
    Q_INVOKABLE void reportFullyVisible(const QList<int> &rows, bool afterScroll);

signals:
    void countChanged();

private:
    void _cardsChanged(const QList<int> &roles = {});

    const StorePromotions &_promotions;
    std::vector<VipSkuModel> _skus;
    int _selected = 0;
    QList<int> _visible;
    bool _jump = false;
};
