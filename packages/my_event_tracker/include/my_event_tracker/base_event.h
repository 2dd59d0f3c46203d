#pragma once

// BaseEvent: one stored or uploaded usage event. Its JSON form, in the queues
// and in the upload, keeps the key order eventId, eventType, eventName,
// eventDesc, timestamp, sessionId, params.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

enum class EventType { business, pageView, click, custom };

QString eventTypeName(EventType type);
std::optional<EventType> eventTypeFromName(const QString &name);

struct BaseEvent {
    using Json = nlohmann::ordered_json;

    QString eventId;
    EventType eventType = EventType::business;
    QString eventName;
    std::optional<QString> eventDesc;
    qint64 timestamp = 0; // milliseconds since the Unix epoch
    QString sessionId;
    Json params = Json::object();

    // A new event: a new version-4 id and the current time of the clock in use.
    static BaseEvent create(const QString &eventName, std::optional<QString> eventDesc, const QString &sessionId,
                            std::optional<Json> params, EventType type = EventType::business);

    Json toJson() const;
    // Reads an event back: "eventType" must name a type, "eventName" and
    // "sessionId" must be texts, "params" an object when present; a null id
    // or time is made anew. Nullopt when the value is not readable.
    static std::optional<BaseEvent> fromJson(const Json &json);

    // The JSON text.
    QString toString() const;

    static QString newId();
};
