#pragma once

// CouponBurst: the 30 confetti pieces that burst from the coupon's amount.
// Pieces 0-11 are inner, 12-29 outer. Each draws its uniform numbers in
// [0, 1) in this order: angle a = 2π r; distance 18 + 48 r (inner) or
// 75 + 75 r (outer); rounded (r < 0.5); width 7 + 5 r; height 8 + 5 r when
// rounded, else 16 + 12 r; spin (2 r - 1) × 3π; delay r × 0.24 (inner) or
// r × 0.16 (outer); one of five colours. It travels cos(a) × distance across
// and sin(a) × distance × 0.75 - (5 inner, 18 outer) down.
//
// frame(): the piece at burst progress t: p = clamp((t - delay) / (1 - delay));
// e = ease-out quadratic of clamp(p / 0.75); f = ease-out cubic of
// clamp((p - 0.75) / 0.25); rotated by spin × e × 2, scaled by
// (0.9 e + 0.25) × (1 - 0.85 f), moved by travel × e, opacity 1 - f.

#include <QColor>
#include <QList>

#include <functional>

class CouponBurst {
public:
    static constexpr int kCount = 30;
    static constexpr int kInner = 12;

    struct Particle {
        double dx = 0;
        double dy = 0;
        double width = 0;
        double height = 0;
        double spin = 0;
        double delay = 0;
        QColor color;
        bool rounded = false;
    };

    struct Frame {
        double dx = 0;
        double dy = 0;
        double rotation = 0; // radians
        double scale = 0;
        double opacity = 0;
    };

    // `random` gives uniform numbers in [0, 1).
    static QList<Particle> make(const std::function<double()> &random);
    static Frame frame(const Particle &particle, double t);
    static const QList<QColor> &colors();
};
