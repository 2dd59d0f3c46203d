/*
 * Reads and writes the two sign-up fields through the record_fields helpers. The object check and
 * the key reads happen in a fixed order.
 */
#include "models/alipay_subscribe.h"

#include "models/record_fields.h"

std::optional<AlipaySubscribe> AlipaySubscribe::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    AlipaySubscribe subscribe;
    // The checks short-circuit in order. A non-object stops before any key is read, and a failed
    // externalAgreementNo read leaves payUrl unread.
    if (!record_fields::isObject(json, error) ||
        !record_fields::read(json, "externalAgreementNo", subscribe.externalAgreementNo, error) ||
        !record_fields::read(json, "payUrl", subscribe.payUrl, error))
        return std::nullopt;
    return subscribe;
}

nlohmann::ordered_json AlipaySubscribe::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["externalAgreementNo"] = record_fields::write(externalAgreementNo);
    json["payUrl"] = record_fields::write(payUrl);
    return json;
}
