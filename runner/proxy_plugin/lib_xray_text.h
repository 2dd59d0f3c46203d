#pragma once

#include <string>
#include <string_view>

namespace proxy_plugin {

// One answer of the proxy core library, as read from its base64 JSON text.
struct XrayCoreResponse {
    bool success = false;
    std::string error;
    std::string msg;
    std::string data;
};

// RFC 4648 base64 with the standard alphabet and "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Space, tab, CR and LF are dropped first; characters outside the alphabet
// are skipped; "=" ends the data of its group; a final group of two or three
// characters gives one or two bytes.
std::string Base64Decode(std::string_view text);

// Escapes a text for a JSON string value: backslash, quote, LF, CR, tab, and
// every other control character as \u00XX.
std::string JsonEscape(std::string_view text);

// {"datDir":"...","configJSON":"..."} without white space, in that order.
std::string BuildStartRequest(const std::string &datDir, const std::string &configJSON);

// Reads an answer of the core library: base64 of a JSON object whose members
// "success", "error", "msg" and "data" are taken. True when an object was
// read, whatever its "success" says. The reader is tolerant: keys have no
// escapes, string values keep their escapes as written, bare values lose
// their white space, trailing control bytes and anything after the last "}"
// are ignored.
bool parseFromBase64(const std::string &answer, XrayCoreResponse &response);

} // namespace proxy_plugin
