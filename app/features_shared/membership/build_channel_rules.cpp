/*
 * Each rule is an exact comparison with fixed channel strings; every other channel answers false.
 */
#include "features_shared/membership/build_channel_rules.h"

bool BuildChannelRules::requiresLoginToBuy(const QString &channel)
{
    return channel == QLatin1String("2004");
}

bool BuildChannelRules::showsContentNotice(const QString &channel)
{
    return channel == QLatin1String("2001") || channel == QLatin1String("2003") || channel == QLatin1String("2005");
}
