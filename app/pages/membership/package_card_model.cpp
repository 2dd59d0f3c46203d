/*
 * Exposes the store's packages to QML as a list model. Most roles are rebuilt from PackageCard on
 * each read. The rest combine the card with the selection, the fully visible rows, whether the
 * page is the pushed one, and StorePromotions' coupon and count-down state. The setters and the
 * promotion signals each trigger dataChanged over all rows, except dropPromotion, which signals
 * one row, and a change in package count, which resets the model.
 */
#include "pages/membership/package_card_model.h"

#include "pages/membership/package_card.h"
#include "pages/membership/store_promotions.h"
#include "utils/log.h"

#include <QStringList>

PackageCardModel::PackageCardModel(const StorePromotions &promotions, QObject *parent)
    : QAbstractListModel(parent), _promotions(promotions)
{
    // An empty role list in _cardsChanged tells the view that every role may have changed. The
    // count-down tick names only the count-down text role, so the cards' other roles are not
    // reread each second.
    connect(&_promotions, &StorePromotions::couponShownChanged, this, [this] { _cardsChanged(); });
    connect(&_promotions, &StorePromotions::countdownsChanged, this, [this] { _cardsChanged({CountdownTextRole}); });
}

int PackageCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> PackageCardModel::roleNames() const
{
    return {{NameRole, "name"},
            {TagRole, "tag"},
            {PriceTextRole, "priceText"},
            {PriceSignRole, "priceSign"},
            {PriceNumberRole, "priceNumber"},
            {PriceStruckRole, "priceStruck"},
            {SecondaryTextRole, "secondaryText"},
            {SecondaryStruckRole, "secondaryStruck"},
            {NoteRole, "note"},
            {PriceCutRole, "priceCut"},
            {TimedRole, "timed"},
            {CountdownSecondsRole, "countdownSeconds"},
            {PromotionalPriceRole, "promotionalPrice"},
            {ActivityFeeRole, "activityFee"},
            {StartPriceRole, "startPrice"},
            {SelectedRole, "selected"},
            {CounterRole, "counter"},
            {ShowSignRole, "showSign"},
            {NumberRole, "number"},
            {CountdownTextRole, "countdownText"}};
}

// Every role except the selection and the count-down text builds a new PackageCard from the
// package, so each call pays the whole derivation.
QVariant PackageCardModel::data(const QModelIndex &index, int role) const
{
    // Nothing past the list.
    if (!index.isValid() || index.row() >= count())
        return {};
    const int row = index.row();
    if (role == SelectedRole)
        return row == _selected;
    if (role == CountdownTextRole)
        return _promotions.getPackageCountdownText(row);
    const PackageCard card = PackageCard::of(_skus[static_cast<size_t>(row)]);
    switch (role) {
    case CounterRole:
        // The counter runs only on the tab (not the pushed page), for a price cut the promotions
        // allow to animate, while its row is among the fully visible ones.
        return !_jump && card.priceCut && _promotions.canStartPriceCutAnimation(row) && _visible.contains(row);
    case ShowSignRole:
        return card.priceCut || card.priceSign;
    case NumberRole:
        if (!card.priceCut)
            return card.priceNumber;
        Log::i(QStringLiteral("_feeWidget: showName=") + card.name + QStringLiteral(", isPopShowed=") +
               Log::boolText(_promotions.isPopShowed()) + QStringLiteral(", isVisible=") +
               Log::boolText(_visible.contains(row)));
        // On the tab, until the row's coupon popup has completed, the card shows the original
        // price. After that, and always on the pushed page, it shows the promotional price. For
        // example, an original price of 30 shows "30" until the coupon completes, then the
        // promotional price.
        return !_jump && !_promotions.isCouponPopupCompleted(row) ? card.originalPriceText : card.promotionalPrice;
    default:
        // Looks the role's name up in the card's map. A role whose name has no key there gives an
        // invalid QVariant.
        return card.toVariantMap().value(QString::fromLatin1(roleNames().value(role)));
    }
}

// Skipped on an empty list, where index(count() - 1) would not be a valid row.
void PackageCardModel::_cardsChanged(const QList<int> &roles)
{
    if (!_skus.empty())
        emit dataChanged(index(0), index(count() - 1), roles);
}

// A list of the same length is announced with dataChanged, so the view keeps its delegates. Any
// other length resets the model and emits countChanged. The selected row is left as it was in both
// cases.
void PackageCardModel::setSkus(std::vector<VipSkuModel> skus)
{
    // A list as long as the one shown keeps its cards: they read it anew.
    if (skus.size() == _skus.size()) {
        _skus = std::move(skus);
        _cardsChanged();
        return;
    }
    beginResetModel();
    _skus = std::move(skus);
    endResetModel();
    emit countChanged();
}

// Does nothing for a row out of range or already without a promotion. Only that row is announced,
// with every role.
void PackageCardModel::dropPromotion(int row)
{
    if (row < 0 || row >= count() || !_skus[static_cast<size_t>(row)].activity)
        return;
    _skus[static_cast<size_t>(row)].activity.reset();
    emit dataChanged(index(row), index(row));
}

// Signals every row even when the row does not change, since there is no equality check.
void PackageCardModel::setSelectedRow(int row)
{
    _selected = row;
    _cardsChanged();
}

void PackageCardModel::setJump(bool jump)
{
    if (_jump == jump)
        return;
    _jump = jump;
    _cardsChanged();
}

void PackageCardModel::setVisibleRows(const QList<int> &rows)
{
    if (_visible == rows)
        return;
    _visible = rows;
    _cardsChanged();
}

// With no packages the report is ignored and the visible rows stay as they were. Otherwise rows
// out of range are dropped, the rest keep the order given, and their names are logged.
void PackageCardModel::reportFullyVisible(const QList<int> &rows, bool afterScroll)
{
    if (_skus.empty())
        return;
    QList<int> visible;
    QStringList names;
    for (int row : rows) {
        if (row < 0 || row >= count())
            continue;
        visible.append(row);
        names.append(_skus[static_cast<size_t>(row)].showName.value_or(QString()));
    }
    Log::i((afterScroll ? QStringLiteral("滑动结束完全可见的 item: ") : QStringLiteral("完全可见的 item: ")) +
           names.join(QStringLiteral(", ")));
    setVisibleRows(visible);
}

#include "moc_package_card_model.cpp"
