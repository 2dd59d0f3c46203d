/*
 * Computes scroll offsets for the horizontal package list and finds which of its cards lie fully
 * inside it. PackageRowGeometry passes QML's values straight through to these functions, turning a
 * missing estimate into a null value and reading the view's boxes from maps.
 */
#include "pages/membership/package_list_geometry.h"

#include <algorithm>
#include <cmath>

std::optional<double> PackageListGeometry::estimatedOffset(int index, int count, double screenWidth, double scale)
{
    // Example with screen width 375, scale 1 and 5 cards: V = 343 and floor(343 / 105) = 3 cards
    // fit, so the list scrolls. Index 2 gives 2·115 + 52.5 − 171.5 = 111, and index 4 gives 525 +
    // 40 − 343 + 5 = 227.
    const double c = kCardWidth * scale;
    const double g = kGap * scale;
    const double v = screenWidth - kSideInsets * scale;
    // No estimate for an empty list, or when the scale makes the card width zero or negative.
    if (count <= 0 || c <= 0)
        return std::nullopt;
    const int fitting = static_cast<int>(std::floor(v / c));
    if (fitting >= count)
        return std::nullopt;
    if (index <= 0)
        return 0.0;
    if (index >= count - 1)
        return count * c + (count - 1) * g - v + 5;
    return index * (c + g) + c / 2 - v / 2;
}

double PackageListGeometry::centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth)
{
    // Example: a card at x 300 with width 105, in a view 343 wide over content 600 wide, gives 300
    // + 52.5 − 171.5 = 181, which is within 0..257. Content narrower than the view clamps every
    // offset to 0.
    const double most = std::max(0.0, contentWidth - viewWidth);
    return std::clamp(cardX + cardWidth / 2 - viewWidth / 2, 0.0, most);
}

QList<int> PackageListGeometry::fullyVisible(const QList<CardBox> &cards, double listWidth)
{
    QList<CardBox> sorted = cards;
    // Sorting by index makes the result come out in index order whatever order the cards arrive
    // in.
    std::sort(sorted.begin(), sorted.end(), [](const CardBox &a, const CardBox &b) { return a.index < b.index; });
    QList<int> out;
    for (const CardBox &card : sorted) {
        // Cards not built, with no width, or starting left of the list's edge never count as
        // visible.
        if (!card.built || card.width <= 0 || card.x < 0)
            continue;
        if (card.x + card.width <= listWidth)
            out.append(card.index);
    }
    return out;
}

QVariant PackageRowGeometry::estimatedOffset(int index, int count, double screenWidth, double scale) const
{
    const std::optional<double> offset = PackageListGeometry::estimatedOffset(index, count, screenWidth, scale);
    return offset ? QVariant(*offset) : QVariant();
}

double PackageRowGeometry::centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth) const
{
    return PackageListGeometry::centredOffset(cardX, cardWidth, viewWidth, contentWidth);
}

QList<int> PackageRowGeometry::fullyVisible(const QVariantList &boxes, double listWidth) const
{
    QList<PackageListGeometry::CardBox> cards;
    for (const QVariant &value : boxes) {
        const QVariantMap box = value.toMap();
        PackageListGeometry::CardBox card;
        card.index = box.value(QStringLiteral("index")).toInt();
        // Boxes from the view always count as built. A missing key reads as 0, so a box without a
        // width is skipped.
        card.built = true;
        card.x = box.value(QStringLiteral("x")).toDouble();
        card.width = box.value(QStringLiteral("width")).toDouble();
        cards.append(card);
    }
    return PackageListGeometry::fullyVisible(cards, listWidth);
}

#include "moc_package_list_geometry.cpp"
