#pragma once

// NetworkManager: sends one batch as a plain JSON POST to the event address
// of the configuration (an https address; any other fails the attempt), with
// the current user and fresh device information.
// A failure that the configuration's predicate calls retryable is tried again:
// at once when the retry hook answers true (the service domain was switched),
// else after 2, 4 and 8 s; a batch goes out at most 1 + maxRetries times, and
// every attempt asks for the address anew.

#include "my_event_tracker/base_event.h"
#include "my_event_tracker/my_device_info_provider.h"
#include "my_event_tracker/tracker_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class NetworkManager : public std::enable_shared_from_this<NetworkManager> {
public:
    using Json = nlohmann::ordered_json;

    NetworkManager(TrackerConfig config, std::shared_ptr<MyDeviceInfoProvider> provider);

    // True when the batch reached the service (or was empty).
    QCoro::Task<bool> sendEvents(std::vector<BaseEvent> events);

    void setUserInfo(Json userInfo) { _userInfo = std::move(userInfo); }
    void clearUserInfo() { _userInfo.reset(); }
    const std::optional<Json> &userInfo() const { return _userInfo; }

    // scheme://host, with ":port" unless the port is 80 or 443.
    static QString originOf(const QUrl &url);

    QCoro::Task<bool> _trySendRequest(QByteArray body, int attempt);

private:
    TrackerConfig _config;
    std::shared_ptr<MyDeviceInfoProvider> _provider;
    std::optional<Json> _userInfo;
    std::optional<Json> _deviceInfo; // of the last upload
};
