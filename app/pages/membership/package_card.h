#pragma once

// PackageCard: what one package card of the store shows, derived from the
// package and its promotion:
//  - name: the promotion's skuShowName when its skuShowType is 3, else the
//    package's showName;
//  - tag (the corner label): the promotion's descTlc when its descTlcType is
//    3, none when it is 2, else the package's descTlc;
//  - price: for a price-cut promotion the package's fee as a number, else its
//    feeText; a leading "￥" or "¥" is taken off the number and shown as the
//    sign;
//  - the secondary line under the price: VipSkuModel::priceOrgLineText and
//    its style (1 strikes it through);
//  - note (under the list for the selected package): the promotion's
//    descBottom when its descBottomType is 3, none when it is 2, else the
//    package's descBottom;
//  - the promotional price (activityFee, 0 when absent, without trailing
//    zeros) and the counter's start price (originalPrice, 0 when absent).

#include "models/vip_sku_model.h"

#include <QString>
#include <QVariantMap>

struct PackageCard {
    QString name;
    QString tag;
    QString priceText;
    bool priceSign = false;
    QString priceNumber;
    bool priceStruck = false;
    QString secondaryText;
    qint64 secondaryStyle = 0;
    QString note;
    bool priceCut = false;
    bool timed = false;
    qint64 countdownSeconds = 0;
    QString promotionalPrice;
    double activityFee = 0;
    double startPrice = 0;
    QString originalPriceText;

    static PackageCard of(const VipSkuModel &sku);

    // The number as the service wrote it: 30 -> "30", 29.9 -> "29.9".
    static QString numberText(double value);

    // The price text split into its sign and the number shown after it.
    struct PriceParts {
        bool sign = false;
        QString number;
    };
    static PriceParts splitPrice(const QString &text);

    QVariantMap toVariantMap() const;
};
