/*
 * Reads and writes the sign-up answer's code and url through record_fields, under its shared rules
 * for absent and wrongly typed keys.
 */
#include "models/pc_subscribe_info_model.h"

#include "models/record_fields.h"

std::optional<PCSubscribeInfoModel> PCSubscribeInfoModel::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    PCSubscribeInfoModel model;
    // The checks short-circuit, so error names only the first bad key and a failure discards any
    // field already read.
    if (!record_fields::isObject(json, error) || !record_fields::read(json, "code", model.code, error) ||
        !record_fields::read(json, "url", model.url, error))
        return std::nullopt;
    return model;
}

nlohmann::ordered_json PCSubscribeInfoModel::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["code"] = record_fields::write(code);
    json["url"] = record_fields::write(url);
    return json;
}
