/*
 * Writes a payment platform as JSON; both keys are always present, with null for an absent value.
 */
#include "models/vip_payment.h"

#include "models/record_fields.h"

nlohmann::ordered_json VipPayment::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["platformId"] = record_fields::write(platformId);
    json["channelId"] = record_fields::write(channelId);
    return json;
}
