#pragma once

// The desktop platform as the library's services use it.
//  - WindowSetup: the window set-up before the first screen and the resize
//    to a preferred size (resolved against the work area) after the first
//    frame. None: the window is left as the program made it.
//  - PlatformSdk: the program's platform services, started after consent.
//    None: not started.
//  - UrlOpener: hands an address to the system; false when nothing took it.
//    None: QDesktopServices::openUrl.

#include <QCoroTask>
#include <QSize>
#include <QUrl>

class WindowSetup {
public:
    virtual ~WindowSetup() = default;
    virtual QCoro::Task<> setUpDesktopWindowSetting() = 0;
    virtual QCoro::Task<> resizeDesktopWindow(QSize preferred) = 0;
};

class PlatformSdk {
public:
    virtual ~PlatformSdk() = default;
    virtual QCoro::Task<> initPlatformSdk() = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};
