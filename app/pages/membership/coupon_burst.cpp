/*
 * Generates and animates the confetti pieces. make draws all of a piece's random values once, and
 * frame is a pure function of a piece and a progress value, so a view can evaluate it on every
 * tick without keeping any state of its own. The palette is built once and shared by every call.
 */
#include "pages/membership/coupon_burst.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

const QList<QColor> &CouponBurst::colors()
{
    static const QList<QColor> palette = {QColor::fromRgba(0xFF3D7DFF), QColor::fromRgba(0xFF77D84A),
                                          QColor::fromRgba(0xFFFFDB67), QColor::fromRgba(0xFFF34A9C),
                                          QColor::fromRgba(0xFFF12F38)};
    return palette;
}

QList<CouponBurst::Particle> CouponBurst::make(const std::function<double()> &random)
{
    constexpr double pi = std::numbers::pi;
    QList<Particle> out;
    // A scripted or seeded random source gives the same pieces only while the order of the
    // random() calls below stays the same.
    for (int i = 0; i < kCount; ++i) {
        const bool inner = i < kInner;
        Particle p;
        const double angle = 2 * pi * random();
        const double distance = inner ? 18 + 48 * random() : 75 + 75 * random();
        p.rounded = random() < 0.5;
        p.width = 7 + 5 * random();
        p.height = p.rounded ? 8 + 5 * random() : 16 + 12 * random();
        p.spin = (2 * random() - 1) * 3 * pi;
        p.delay = random() * (inner ? 0.24 : 0.16);
        // The clamp keeps the index in range even if random() returns 1: 1 × 5 = 5, which is
        // clamped to 4.
        const int colour = std::clamp(static_cast<int>(random() * colors().size()), 0, int(colors().size()) - 1);
        p.color = colors().at(colour);
        p.dx = std::cos(angle) * distance;
        // The subtracted offset lifts each piece. A piece at angle 0 moves 0 vertically plus the
        // lift, so an inner piece ends 5 above its start.
        p.dy = std::sin(angle) * distance * 0.75 - (inner ? 5 : 18);
        out.append(p);
    }
    return out;
}

CouponBurst::Frame CouponBurst::frame(const Particle &particle, double t)
{
    // The delay is at most 0.24, so the divisor is at least 0.76. With delay 0.2 and t 0.6, p =
    // 0.4 / 0.8 = 0.5.
    const double p = clamp01((t - particle.delay) / (1 - particle.delay));
    const double q = clamp01(p / 0.75);
    // The flight takes the first 75% of p and the fade the last 25%. At p 0.5, q is 0.667, e is
    // 0.889 and f is 0. At p 0.875, e is 1, c is 0.5 and f is 0.875, so opacity is 0.125.
    const double e = 1 - (1 - q) * (1 - q);
    const double c = clamp01((p - 0.75) / 0.25);
    const double f = 1 - std::pow(1 - c, 3);
    Frame frame;
    frame.rotation = particle.spin * e * 2;
    // The scale grows from 0.25 to 1.15 at p 0.75, then shrinks to 0.1725 at the end.
    frame.scale = (0.9 * e + 0.25) * (1 - 0.85 * f);
    frame.dx = particle.dx * e;
    frame.dy = particle.dy * e;
    frame.opacity = 1 - f;
    return frame;
}
