/*
 * Builds the process's single web profile lazily: the first profile() call creates it with named
 * on-disk storage, a disk HTTP cache and the client's user agent, and every later call returns
 * that same object.
 */
#include "features_shared/browser/browser_profile.h"

#include "features_shared/browser/browser_rules.h"
#include "utils/device_utils.h"

#include <QtWebEngineQuick/qquickwebengineprofile.h>

BrowserProfile::BrowserProfile() = default;

BrowserProfile::~BrowserProfile() = default;

QQuickWebEngineProfile *BrowserProfile::profile()
{
    if (!_profile) {
        _profile = std::make_unique<QQuickWebEngineProfile>();
        _profile->setStorageName(QStringLiteral("VrelBrowser"));
        _profile->setOffTheRecord(false);
        _profile->setHttpCacheType(QQuickWebEngineProfile::DiskHttpCache);
        _profile->setHttpUserAgent(BrowserRules::userAgent(DeviceUtils::appVersionDisplay()));
    }
    return _profile.get();
}
