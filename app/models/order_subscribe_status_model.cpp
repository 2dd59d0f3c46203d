/*
 * Reads the sign-up state from a reply's "status" key and prints it for logs.
 */
#include "models/order_subscribe_status_model.h"

#include "utils/json_reader.h"

OrderSubscribeStatusModel OrderSubscribeStatusModel::fromJson(const nlohmann::ordered_json &json)
{
    // Only the value is kept, so a wrongly typed status becomes absent and counts as pending.
    return OrderSubscribeStatusModel{vrel::json::readInt(json, "status").value};
}

QString OrderSubscribeStatusModel::toString() const
{
    return QStringLiteral("OrderSubscribeStatusModel{status: ") +
           (status ? QString::number(*status) : QStringLiteral("null")) + QStringLiteral("}");
}
