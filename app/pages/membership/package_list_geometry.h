#pragma once

// PackageListGeometry: where the horizontal package list scrolls and which of
// its cards are fully visible. Sizes are in the list's pixels; `scale` turns
// design units into them.
//  - estimatedOffset: the offset that brings card `index` of `count` into
//    view while the card is not built yet, estimated from the card width
//    C = 105, the gap G = 10 and the visible width V = screen width - 32:
//    none when floor(V / C) cards already hold all of them; 0 for the first;
//    n·C + (n-1)·G - V + 5 for the last; i·(C+G) + C/2 - V/2 otherwise.
//  - centredOffset: the offset that centres a built card, kept inside what
//    the list can scroll (a list that cannot scroll stays at 0).
//  - fullyVisible: the built cards whose left edge (in the list's own
//    coordinates) is at 0 or more and whose right edge is at most the list's
//    width, in index order.
//
// PackageRowGeometry is the same for the package row's view, which declares
// one: the boxes it passes are {"index", "x", "width"} of its built cards.

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantList>

#include <optional>

class PackageListGeometry {
public:
    static constexpr double kCardWidth = 105;
    static constexpr double kSelectedCardWidth = 110;
    static constexpr double kGap = 10;
    static constexpr double kSideInsets = 32;

    static std::optional<double> estimatedOffset(int index, int count, double screenWidth, double scale = 1);
    static double centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth);

    struct CardBox {
        int index = 0;
        bool built = false;
        double x = 0;
        double width = 0;
    };
    static QList<int> fullyVisible(const QList<CardBox> &cards, double listWidth);
};

class PackageRowGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // Null: the row stays.
    Q_INVOKABLE QVariant estimatedOffset(int index, int count, double screenWidth, double scale) const;
    Q_INVOKABLE double centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth) const;
    Q_INVOKABLE QList<int> fullyVisible(const QVariantList &boxes, double listWidth) const;
};
