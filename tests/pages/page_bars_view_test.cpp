// Every page's bar reads on its background: each page is opened through its
// route offscreen and the pixels of its bar are measured. The title holds a
// pixel that stands out from the bar's background by a contrast ratio of at
// least 4.5; in the leading and action slots each picture and text (the back
// arrow, the page's own icons) holds one of its own that stands out by at
// least 3, so an unreadable icon does not pass beside a readable one.

#include "page_views.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/utils_support.h"

#include <QColor>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The relative luminance of an sRGB colour.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of an area of the shot.
QRgb commonest(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The highest contrast of a pixel of `area` against `background`.
double standsOut(const QImage &shot, const QRect &area, QRgb background)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(shot.pixel(x, y) | 0xFF000000u, background));
    }
    return best;
}

QRect sceneRect(QQuickItem *item, const QImage &shot)
{
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return rect.toAlignedRect().intersected(shot.rect());
}

// One picture or text of a bar's slot, where the shot shows it.
struct Icon {
    QString name;
    QRect area;
};

// The icons under `item`: each shown item that draws and holds no shown item
// that draws (a picture, a text, a drawn shape; a button's face gives way to
// its picture), by its place in the shot. A text without text draws nothing.
void collectIcons(QQuickItem *item, const QImage &shot, std::vector<Icon> &icons)
{
    if (!item->isVisible() || item->opacity() == 0 || item->width() <= 0 || item->height() <= 0)
        return;
    const size_t before = icons.size();
    for (QQuickItem *child : item->childItems())
        collectIcons(child, shot, icons);
    if (icons.size() != before || !item->flags().testFlag(QQuickItem::ItemHasContents))
        return;
    if (item->metaObject()->indexOfProperty("text") >= 0 && item->property("text").toString().isEmpty())
        return;
    const QRect area = sceneRect(item, shot);
    if (area.isEmpty())
        return;
    const QString name =
        item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    icons.push_back({name, area});
}

// The names of the icons none of whose own pixels stands out from
// `background` by `ratio`.
QStringList unreadable(const QImage &shot, const std::vector<Icon> &icons, QRgb background, double ratio)
{
    QStringList out;
    for (const Icon &icon : icons) {
        if (standsOut(shot, icon.area, background) < ratio)
            out << icon.name;
    }
    return out;
}

class PageBarsTest : public ::testing::Test {
protected:
    void SetUp() override { origin.origin = QStringLiteral("https://api.vrel.test"); }

    ScopedStore store{memoryStore()};
    RootReset reset;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    page_views::RoutePageWindow view;
};

} // namespace

TEST_F(PageBarsTest, EveryPagesBarReadsOnItsBackground)
{
    struct Page {
        QString route;
        QVariant arguments;
    };
    const Page pages[] = {
        {QStringLiteral("/xrayPage"), QVariantMap{{QStringLiteral("xrayJson"), QStringLiteral("{}")}}},
        {QStringLiteral("/winPage"), {}},
        {RouteNames::developerTools, {}},
        {QStringLiteral("/rateLimitChart"), {}},
        {QStringLiteral("/networkPathDiagnosis"), {}},
        {QStringLiteral("/netCheck"), {}},
        {RouteNames::settings, {}},
        {RouteNames::account, {}},
        {RouteNames::accountDelete, {}},
        {RouteNames::redemptionCode, {}},
        {RouteNames::deviceManagement, {}},
        {RouteNames::deviceManagement2, {}},
        {RouteNames::bindPhone, {}},
        {RouteNames::modifyPhone, {}},
        {RouteNames::preLogin, {}},
        {RouteNames::login, {}},
        {RouteNames::messageCenter, {}},
        {RouteNames::helpAndFeedback, {}},
        {RouteNames::membership, {}},
        {QStringLiteral("/order"), {}},
        {RouteNames::refundRecord, {}},
        {RouteNames::refundApply, {}},
        {QStringLiteral("/routeSelection"), {}},
        {QStringLiteral("/proRoute"), {}},
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.route.toStdString());
        QQuickItem *shown = view.open(page.route, page.arguments);
        ASSERT_NE(shown, nullptr);
        settle();
        QQuickItem *bar = page_views::part(shown, QStringLiteral("appBar"));
        ASSERT_NE(bar, nullptr);
        const QImage shot = view.window.grabWindow();
        ASSERT_FALSE(shot.isNull());
        const QRgb background = commonest(shot, sceneRect(bar, shot));

        QQuickItem *title = page_views::part(bar, QStringLiteral("appBarTitle"));
        ASSERT_NE(title, nullptr);
        if (title->isVisible() && !title->property("text").toString().isEmpty()) {
            EXPECT_GE(standsOut(shot, sceneRect(title, shot), background), 4.5) << "the title";
        }
        for (const char *slot : {"appBarLeading", "appBarAction"}) {
            QQuickItem *item = page_views::part(bar, QString::fromLatin1(slot));
            ASSERT_NE(item, nullptr);
            if (item->width() > 0 && page_views::shown(item)) {
                std::vector<Icon> icons;
                collectIcons(item, shot, icons);
                EXPECT_FALSE(icons.empty()) << slot;
                EXPECT_EQ(unreadable(shot, icons, background, 3.0), QStringList()) << slot;
            }
        }
        page_views::keepShot(view.window, QStringLiteral("bar") + QString(page.route).replace(QLatin1Char('/'), '_'));
    }
}

// The check itself, on a drawn bar: two icons side by side on the bar's
// colour, each judged on its own pixels, where the best pixel of the slot as
// a whole would pass an unreadable icon beside a readable one.
TEST(BarContrastCheck, JudgesEachIconOnItsOwnPixels)
{
    const QRgb bar = qRgb(0x11, 0x11, 0x11);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    const QRgb grey = qRgb(0x99, 0x99, 0x99);
    const QRgb dim = qRgb(0x33, 0x33, 0x33);
    struct Case {
        const char *name;
        QRgb left;
        QRgb right;
        QStringList unreadable;
    };
    const Case cases[] = {
        {"both read", white, grey, {}},
        {"a readable icon beside an unreadable one", white, dim, {QStringLiteral("right")}},
        {"an unreadable icon beside a readable one", dim, grey, {QStringLiteral("left")}},
        {"neither reads", dim, dim, {QStringLiteral("left"), QStringLiteral("right")}},
    };
    const std::vector<Icon> icons = {{QStringLiteral("left"), QRect(4, 4, 32, 32)},
                                     {QStringLiteral("right"), QRect(44, 4, 32, 32)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage shot(80, 40, QImage::Format_RGB32);
        shot.fill(bar);
        // Each glyph a square with a one-pixel antialiased edge half-way to
        // the bar's colour.
        const auto draw = [&](const QRect &area, QRgb colour) {
            const QRect glyph = area.adjusted(8, 8, -8, -8);
            const QRgb edge = qRgb((qRed(colour) + qRed(bar)) / 2, (qGreen(colour) + qGreen(bar)) / 2,
                                   (qBlue(colour) + qBlue(bar)) / 2);
            for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
                for (int x = glyph.left(); x <= glyph.right(); ++x) {
                    const bool rim = x == glyph.left() || x == glyph.right() || y == glyph.top() || y == glyph.bottom();
                    shot.setPixel(x, y, rim ? edge : colour);
                }
            }
        };
        draw(icons[0].area, c.left);
        draw(icons[1].area, c.right);
        EXPECT_EQ(unreadable(shot, icons, bar, 3.0), c.unreadable);
    }
}
