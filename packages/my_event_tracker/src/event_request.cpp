/*
 * Builds the body of one upload as an ordered_json object whose keys follow assignment order.
 */
#include "my_event_tracker/event_request.h"

EventRequest::Json EventRequest::toJson() const
{
    Json json = Json::object();
    json["appName"] = appName.toStdString();
    json["appVersion"] = appVersion.toStdString();
    json["appVersionCode"] = appVersionCode;
    json["timestamp"] = timestamp;
    json["userInfo"] = userInfo;
    // Without device information the key is still written, as null.
    json["deviceInfo"] = deviceInfo ? *deviceInfo : Json(nullptr);
    Json list = Json::array();
    for (const Json &event : events)
        list.push_back(event);
    json["events"] = std::move(list);
    return json;
}
