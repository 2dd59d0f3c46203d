/*
 * Turns a boost status code and user data into the home screen's texts, icon choice, colours and
 * information card, all as stateless static functions. The starting, connected and stopping
 * constants come from boostStatusCode, while reconnecting is compared as the raw status 4.
 * statusPicture builds on statusIcon, statusText builds on connectedTime, and connectedTime and
 * infoCard build on clockText, so a change to one format carries into its callers.
 */
#include "pages/home/home_screen_model.h"

#include "extension/number_extension.h"
#include "vpn/boost_roles.h"

#include <algorithm>

namespace {

constexpr int kStarting = boostStatusCode(BoostState::starting);
constexpr int kConnected = boostStatusCode(BoostState::connected);
constexpr int kReconnecting = 4;
constexpr int kStopping = boostStatusCode(BoostState::stopping);

QString twoDigits(qint64 value)
{
    // Pads to at least two base-10 digits but never truncates: 5 gives "05", 125 gives "125".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString HomeScreenModel::powerLabel(int status, const QString &connectingDots)
{
    // Any code not listed, including negative or unknown ones, falls to the default "点击加速". The
    // dots are added only to the three in-progress labels.
    switch (status) {
    case kStarting:
        return QStringLiteral("启动中") + connectingDots;
    case kConnected:
        return QStringLiteral("点击停止");
    case kReconnecting:
        return QStringLiteral("重连中") + connectingDots;
    case kStopping:
        return QStringLiteral("断开中") + connectingDots;
    default:
        return QStringLiteral("点击加速");
    }
}

HomeScreenModel::StatusIcon HomeScreenModel::statusIcon(int status)
{
    // Only starting and connected get their own icon; reconnecting and stopping show the idle
    // picture.
    if (status == kStarting)
        return StatusIcon::starting;
    if (status == kConnected)
        return StatusIcon::speedAnimation;
    return StatusIcon::idle;
}

QString HomeScreenModel::statusPicture(int status)
{
    switch (statusIcon(status)) {
    case StatusIcon::starting:
        return QStringLiteral("icon_home_3");
    case StatusIcon::speedAnimation:
        return QString();
    case StatusIcon::idle:
        break;
    }
    return QStringLiteral("icon_home_2");
}

bool HomeScreenModel::tapConnects(int status)
{
    // True for connected and idle codes alike; false only for the three in-progress codes, so taps
    // are ignored while a change is under way.
    return status != kStarting && status != kReconnecting && status != kStopping;
}

QString HomeScreenModel::statusText(bool connected, qint64 elapsedMs)
{
    if (!connected)
        return QStringLiteral("未加速");
    return QStringLiteral("加速中 ") + connectedTime(elapsedMs);
}

QString HomeScreenModel::connectedTime(qint64 elapsedMs)
{
    // Integer division drops milliseconds: 999 ms gives 0 s and an empty string, 59999 ms gives
    // "00:59", and 3600000 ms gives "01:00:00" through clockText.
    const qint64 seconds = elapsedMs / 1000;
    if (seconds < 1)
        return QString();
    if (seconds < 3600)
        return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    return clockText(seconds);
}

QString HomeScreenModel::clockText(qint64 seconds)
{
    // Negative input is clamped to zero. Hours never wrap: 90000 s gives "25:00:00", and 360000 s
    // gives "100:00:00" because twoDigits only pads.
    const qint64 s = std::max<qint64>(seconds, 0);
    return twoDigits(s / 3600) + QLatin1Char(':') + twoDigits(s % 3600 / 60) + QLatin1Char(':') + twoDigits(s % 60);
}

QString HomeScreenModel::dotColor(bool connected)
{
    // Colours are ARGB hex strings, with the alpha byte first.
    return connected ? QStringLiteral("#FF30D876") : QStringLiteral("#FF8A8A8A");
}

HomeScreenModel::InfoCard HomeScreenModel::infoCard(const UserInfo &user, const std::optional<VipNotice> &notice,
                                                    bool agreed, int trialSeconds)
{
    // The checks below run in priority order and the first match wins: gift, then trial, then the
    // two notice tips, then plain membership, else an empty card.
    const bool member = user.vip.value_or(0) == 2;
    const qint64 freeTrial = user.freeTrial.value_or(0);
    const qint64 giftTime = user.giftTime.value_or(0);
    if (!member && user.freePop.value_or(0) == 2 && giftTime > 0)
        return InfoCard{InfoCard::gift, formatGiftDuration(giftTime) + QStringLiteral("会员"), QString(), giftTime};
    if (!member && freeTrial > 0 && agreed)
        return InfoCard{InfoCard::trial, QStringLiteral("VIP体验时长："), clockText(trialSeconds), 0};
    if (notice && notice->type == 2)
        return InfoCard{InfoCard::tips, QStringLiteral("会员有效期至"), user.formatVipTime(), 0};
    // The expired tip is held back while any free trial remains. The notice's amount and unit are
    // appended only when it is not today.
    if (notice && notice->type == 3 && freeTrial <= 0) {
        QString value = QStringLiteral("已过期");
        if (!notice->isToday())
            value += QString::number(notice->time) + notice->unitStr();
        return InfoCard{InfoCard::tips, QStringLiteral("您的会员"), value, 0};
    }
    if (member)
        return InfoCard{InfoCard::tips, QStringLiteral("会员有效期至"), user.formatVipTime(), 0};
    // A default card has kind empty and blank texts.
    return InfoCard{};
}
