#pragma once

// BrowserProfile: the one browser profile (a WebEngineProfile) of every
// embedded browser of the process: persistent storage, the client's user
// agent, the disk cache for network pages (asset pages are served from the
// app's resources and never enter it). Made on first use, when the web engine
// is set up; it goes with its owner, the composition root, after the pages.
// Main thread only.

#include <memory>

class QQuickWebEngineProfile;

class BrowserProfile {
public:
    BrowserProfile();
    ~BrowserProfile();
    BrowserProfile(const BrowserProfile &) = delete;
    BrowserProfile &operator=(const BrowserProfile &) = delete;

    QQuickWebEngineProfile *profile();

private:
    std::unique_ptr<QQuickWebEngineProfile> _profile;
};
