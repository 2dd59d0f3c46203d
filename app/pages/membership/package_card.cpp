/*
 * Derives one package card's display values from a package and its optional promotion. It also
 * gives them as a map whose keys the card model reads by role name.
 */
#include "pages/membership/package_card.h"

#include "extension/number_extension.h"

QString PackageCard::numberText(double value)
{
    // Uses 'g' with 15 significant digits, which drops trailing zeros: 30.0 gives "30" and 29.90
    // gives "29.9". Values needing more digits are rounded, and large ones switch to exponent
    // form, so 1e15 gives "1e+15".
    return QString::number(value, 'g', 15);
}

PackageCard::PriceParts PackageCard::splitPrice(const QString &text)
{
    // Only the first character is removed, whether it is the fullwidth yen U+FFE5 or the yen
    // U+00A5. For example "￥29.9" gives {true, "29.9"}, while "29.9" and an empty text come back
    // unchanged with no sign.
    if (text.startsWith(QChar(0xFFE5)) || text.startsWith(QChar(0x00A5)))
        return {true, text.mid(1)};
    return {false, text};
}

PackageCard PackageCard::of(const VipSkuModel &sku)
{
    PackageCard card;
    const std::optional<VipSkuActivity> &a = sku.activity;
    card.priceCut = sku.hasPriceCut();
    card.timed = sku.hasTimedPromotion();
    // The count-down is 0 whenever the card is not timed, and 0 when a timed promotion has no
    // count-down.
    card.countdownSeconds = card.timed ? a->discountTimeCountdown.value_or(0) : 0;

    if (a && a->skuShowType == 3)
        card.name = a->skuShowName.value_or(QString());
    else
        card.name = sku.showName.value_or(QString());

    // A descTlcType of 3 takes the promotion's text and 2 shows no tag. Any other type, and a
    // package without a promotion, fall back to the package's own descTlc.
    if (!a)
        card.tag = sku.descTlc.value_or(QString());
    else if (a->descTlcType == 3)
        card.tag = a->descTlc.value_or(QString());
    else if (a->descTlcType == 2)
        card.tag.clear();
    else
        card.tag = sku.descTlc.value_or(QString());

    // A price cut with no fee leaves the price text empty, so splitPrice below gives no sign and
    // an empty number.
    if (card.priceCut)
        card.priceText = sku.fee ? numberText(*sku.fee) : QString();
    else
        card.priceText = sku.feeText.value_or(QString());
    const PriceParts parts = splitPrice(card.priceText);
    card.priceSign = parts.sign;
    card.priceNumber = parts.number;
    // Struck through only when feeStyle is exactly 1.
    card.priceStruck = sku.feeStyle == 1.0;

    card.secondaryText = sku.priceOrgLineText().value_or(QString());
    card.secondaryStyle = sku.priceOrgLineStyle().value_or(0);

    if (!a)
        card.note = sku.descBottom.value_or(QString());
    else if (a->descBottomType == 3)
        card.note = a->descBottom.value_or(QString());
    else if (a->descBottomType == 2)
        card.note.clear();
    else
        card.note = sku.descBottom.value_or(QString());

    // Without a promotion, the activity fee is 0 and the promotional price is the text made from
    // 0.
    card.activityFee = a ? a->activityFee.value_or(0) : 0;
    card.promotionalPrice = toStringWithNoZero(card.activityFee);
    card.originalPriceText = sku.originalPrice ? numberText(*sku.originalPrice) : QString();
    // The start price is read back from the original price text. With no originalPrice the text is
    // empty, the parse fails and the start price is 0.
    bool readable = false;
    const double start = card.originalPriceText.toDouble(&readable);
    card.startPrice = readable ? start : 0;
    return card;
}

// These keys equal the model's role names, so PackageCardModel::data answers the plain roles by
// looking its role name up here. "valid" is always true.
QVariantMap PackageCard::toVariantMap() const
{
    return {{QStringLiteral("valid"), true},
            {QStringLiteral("name"), name},
            {QStringLiteral("tag"), tag},
            {QStringLiteral("priceText"), priceText},
            {QStringLiteral("priceSign"), priceSign},
            {QStringLiteral("priceNumber"), priceNumber},
            {QStringLiteral("priceStruck"), priceStruck},
            {QStringLiteral("secondaryText"), secondaryText},
            {QStringLiteral("secondaryStruck"), secondaryStyle == 1},
            {QStringLiteral("note"), note},
            {QStringLiteral("priceCut"), priceCut},
            {QStringLiteral("timed"), timed},
            {QStringLiteral("countdownSeconds"), countdownSeconds},
            {QStringLiteral("promotionalPrice"), promotionalPrice},
            {QStringLiteral("activityFee"), activityFee},
            {QStringLiteral("startPrice"), startPrice}};
}
