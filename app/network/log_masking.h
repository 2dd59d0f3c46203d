#pragma once

// Logged copies of request and answer bodies: the values of keys whose name
// ends in "token" or "salt" (any case, at any depth) are masked, and with
// `maskCodeKeys` (request bodies: verification, authorisation and redemption
// codes) also the values of keys named "code". Masked forms as vrel::maskSecret.
// An upload grant's "uploadUrl" and "headers" and an application's
// "attachments" (upload tokens) are "****" whole.
// What is sent or returned is never changed.

#include <nlohmann/json.hpp>

namespace vrel {

nlohmann::ordered_json maskBodyForLog(const nlohmann::ordered_json &value, bool maskCodeKeys);

} // namespace vrel
