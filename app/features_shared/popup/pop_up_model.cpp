/*
 * Reads and writes one popup record as JSON by walking a single list of key and field pairs, so
 * reading and writing keep the same key order. fromJson stops at the first key whose value has the
 * wrong JSON type, gives no model and names that key in the error text. toJson writes every key,
 * with null for an absent value.
 */
#include "features_shared/popup/pop_up_model.h"

#include "utils/json_reader.h"

#include <type_traits>

namespace {

using Json = nlohmann::ordered_json;

// Only a value of the wrong JSON type fails the read; otherwise the field takes the reader's value
// as it is.
template<typename T>
bool readInto(const vrel::json::Field<T> &field, std::optional<T> &out)
{
    if (field.wrongType())
        return false;
    out = field.value;
    return true;
}

template<typename T>
Json valueOf(const std::optional<T> &value)
{
    // An absent value becomes JSON null, so the key is still written.
    if (!value)
        return nullptr;
    // Texts are converted to std::string before going into the JSON value; integers go in as they
    // are.
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

// Each key with its field, in the order they are read and written.
template<typename Model, typename Visitor>
bool visitKeys(Model &model, Visitor &&visit)
{
    // The && chain stops at the first visitor that returns false, so later keys stay unread; the
    // writer's visitor always returns true, so it writes every key.
    return visit("id", model.id) && visit("name", model.name) && visit("type", model.type) &&
           visit("priority", model.priority) && visit("triggerTiming", model.triggerTiming) &&
           visit("particularPage", model.particularPage) && visit("showPage", model.showPage) &&
           visit("popUpShowType", model.popUpShowType) && visit("popUpShowImg", model.popUpShowImg) &&
           visit("popUpShowTitle", model.popUpShowTitle) && visit("popUpShowText", model.popUpShowText) &&
           visit("popUpShowBtnLeft", model.popUpShowBtnLeft) && visit("popUpShowBtnRight", model.popUpShowBtnRight) &&
           visit("popUpBottomBtn", model.popUpBottomBtn) && visit("popUpRedirectLocType", model.popUpRedirectLocType) &&
           visit("popUpClickType", model.popUpClickType) && visit("popUpClickUrl", model.popUpClickUrl);
}

} // namespace

std::optional<PopUpModel> PopUpModel::fromJson(const Json &json, QString *error)
{
    if (!json.is_object()) {
        if (error != nullptr)
            *error = QStringLiteral("not an object");
        return std::nullopt;
    }
    PopUpModel model;
    // The field's value_type picks the reader: QString fields through readString, every other
    // field through readInt.
    const bool ok = visitKeys(model, [&json, error](const char *key, auto &field) {
        using T = typename std::decay_t<decltype(field)>::value_type;
        bool read = false;
        if constexpr (std::is_same_v<T, QString>)
            read = readInto(vrel::json::readString(json, key), field);
        else
            read = readInto(vrel::json::readInt(json, key), field);
        // Only the failing key is named, because reading stops there; for example "priority": "3"
        // gives "wrong type of priority" and no model.
        if (!read && error != nullptr)
            *error = QStringLiteral("wrong type of ") + QLatin1String(key);
        return read;
    });
    if (!ok)
        return std::nullopt;
    return model;
}

PopUpModel::Json PopUpModel::toJson() const
{
    Json json = Json::object();
    visitKeys(*this, [&json](const char *key, const auto &field) {
        json[key] = valueOf(field);
        return true;
    });
    return json;
}

QString PopUpModel::idText() const
{
    // For example, id 42 gives "42"; a missing id gives "null".
    return id ? QString::number(*id) : QStringLiteral("null");
}
