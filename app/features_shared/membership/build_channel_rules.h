#pragma once

// BuildChannelRules: what the build channel (DeviceUtils::getChannel) decides
// in a purchase:
//  - "2004": a guest is sent to log in before buying; on every other channel
//    a guest buys as a guest;
//  - "2001", "2003" and "2005": the content notice is shown before the order
//    is made; on every other channel it is not.

#include <QString>

class BuildChannelRules {
public:
    static bool requiresLoginToBuy(const QString &channel);
    static bool showsContentNotice(const QString &channel);
};
