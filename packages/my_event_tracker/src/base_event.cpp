/*
 * Converts usage events to and from ordered JSON: create() stamps a fresh id and the clock's time,
 * toJson() writes the fixed key order, and fromJson() rebuilds an event, refusing the whole value
 * at the first key of the wrong kind. eventTypeName and eventTypeFromName map the four types to
 * their texts and back, and fromJson relies on that mapping.
 */
#include "my_event_tracker/base_event.h"

#include "my_http_client/my_http_response.h"

#include <vrel_async/clock.h>

#include <QUuid>

QString eventTypeName(EventType type)
{
    switch (type) {
    case EventType::business:
        return QStringLiteral("business");
    case EventType::pageView:
        return QStringLiteral("pageView");
    case EventType::click:
        return QStringLiteral("click");
    case EventType::custom:
        return QStringLiteral("custom");
    }
    // Reached only for a value outside the four enumerators; such a value is written as business.
    return QStringLiteral("business");
}

std::optional<EventType> eventTypeFromName(const QString &name)
{
    // Matches the exact, case-sensitive text eventTypeName gives, so "PageView" yields nullopt.
    for (EventType type : {EventType::business, EventType::pageView, EventType::click, EventType::custom}) {
        if (eventTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

QString BaseEvent::newId()
{
    // A random version-4 UUID as 36 characters with hyphens and no braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

BaseEvent BaseEvent::create(const QString &eventName, std::optional<QString> eventDesc, const QString &sessionId,
                            std::optional<Json> params, EventType type)
{
    BaseEvent event;
    event.eventId = newId();
    event.eventType = type;
    event.eventName = eventName;
    event.eventDesc = std::move(eventDesc);
    event.timestamp = vrel::async::Clock::instance().epochMs();
    event.sessionId = sessionId;
    // A params value that is absent or not an object, an array say, is dropped and the empty
    // object stays.
    if (params && params->is_object())
        event.params = std::move(*params);
    return event;
}

BaseEvent::Json BaseEvent::toJson() const
{
    // ordered_json keeps insertion order, so the keys come out in the order assigned below; an
    // absent description is written as null.
    Json json = Json::object();
    json["eventId"] = eventId.toStdString();
    json["eventType"] = eventTypeName(eventType).toStdString();
    json["eventName"] = eventName.toStdString();
    json["eventDesc"] = eventDesc ? Json(eventDesc->toStdString()) : Json(nullptr);
    json["timestamp"] = timestamp;
    json["sessionId"] = sessionId.toStdString();
    json["params"] = params.is_object() ? params : Json::object();
    return json;
}

namespace {

// Only a JSON string gives a text; any other kind gives nullopt, so the number 5 never becomes
// "5".
std::optional<QString> text(const BaseEvent::Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

const BaseEvent::Json *find(const BaseEvent::Json &object, const char *key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::optional<BaseEvent> BaseEvent::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    BaseEvent event;

    const Json *type = find(json, "eventType");
    auto typeName = type ? text(*type) : std::nullopt;
    auto eventType = typeName ? eventTypeFromName(*typeName) : std::nullopt;
    if (!eventType)
        return std::nullopt;
    event.eventType = *eventType;

    const Json *name = find(json, "eventName");
    auto nameText = name ? text(*name) : std::nullopt;
    if (!nameText)
        return std::nullopt;
    event.eventName = *nameText;

    const Json *session = find(json, "sessionId");
    auto sessionText = session ? text(*session) : std::nullopt;
    if (!sessionText)
        return std::nullopt;
    event.sessionId = *sessionText;

    const Json *id = find(json, "eventId");
    // A missing or null id gets a fresh one, but an id of another kind, such as 42, makes the
    // whole value unreadable.
    if (id == nullptr || id->is_null()) {
        event.eventId = newId();
    } else if (auto idText = text(*id)) {
        event.eventId = *idText;
    } else {
        return std::nullopt;
    }

    const Json *desc = find(json, "eventDesc");
    // A description present and not null must be a string; otherwise it stays absent.
    if (desc != nullptr && !desc->is_null()) {
        event.eventDesc = text(*desc);
        if (!event.eventDesc)
            return std::nullopt;
    }

    const Json *time = find(json, "timestamp");
    if (time == nullptr || time->is_null()) {
        event.timestamp = vrel::async::Clock::instance().epochMs();
    } else if (time->is_number_integer()) {
        event.timestamp = time->get<qint64>();
    } else {
        return std::nullopt;
    }

    const Json *params = find(json, "params");
    // Missing or null params keep the empty-object default; an array here rejects the event.
    if (params != nullptr && !params->is_null()) {
        if (!params->is_object())
            return std::nullopt;
        event.params = *params;
    }
    return event;
}

QString BaseEvent::toString() const
{
    return my_http_data::dump(toJson());
}
