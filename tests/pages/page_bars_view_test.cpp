// Every page's bar reads on its background: each page is opened through its
// route offscreen and the pixels of its bar are measured. The title, and the
// back arrow or the page's own leading and action pictures, each hold a
// pixel that stands out from the bar's background by a contrast ratio of at
// least 4.5 (the title) or 3 (the pictures).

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
                EXPECT_GE(standsOut(shot, sceneRect(item, shot), background), 3.0) << slot;
            }
        }
        page_views::keepShot(view.window, QStringLiteral("bar") + QString(page.route).replace(QLatin1Char('/'), '_'));
    }
}
