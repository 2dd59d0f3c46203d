#include "lib_xray_text.h"

#include "debug_log.h"

#include <array>
#include <cstdio>

namespace proxy_plugin {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t left = bytes.size() - i;
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    std::string out;
    std::array<int, 4> group{};
    int filled = 0;
    auto flush = [&] {
        if (filled >= 2)
            out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
        if (filled >= 3)
            out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
        if (filled == 4)
            out += static_cast<char>(((group[2] & 3) << 6) | group[3]);
        filled = 0;
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            // "=" ends the data of its group.
            flush();
            continue;
        }
        int v = DecodeChar(c);
        if (v < 0)
            continue;
        group[filled++] = v;
        if (filled == 4)
            flush();
    }
    flush();
    return out;
}

std::string JsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string BuildStartRequest(const std::string &datDir, const std::string &configJSON)
{
    return "{\"datDir\":\"" + JsonEscape(datDir) + "\",\"configJSON\":\"" + JsonEscape(configJSON) + "\"}";
}

bool parseFromBase64(const std::string &answer, XrayCoreResponse &response)
{
    DebugLog("[LibXray_wrapper] parseFromBase64: start\n");
    if (answer.empty()) {
        response.success = false;
        return false;
    }
    DebugLog("[LibXray_wrapper] parseFromBase64: base64 length=" + std::to_string(answer.size()) + "\n");
    std::string s = Base64Decode(answer);
    while (!s.empty() && (static_cast<unsigned char>(s.back()) < 0x20 || static_cast<unsigned char>(s.back()) >= 0x80))
        s.pop_back();
    size_t lastBrace = s.rfind('}');
    if (lastBrace != std::string::npos)
        s.resize(lastBrace + 1);
    DebugLog("[LibXray_wrapper] parseFromBase64: decoded length=" + std::to_string(s.size()) + "\n");
    if (s.empty()) {
        response.success = false;
        return false;
    }
    size_t pos = 0;
    const size_t n = s.size();
    auto skipSpace = [&] {
        while (pos < n && IsJsonSpace(s[pos]))
            ++pos;
    };
    skipSpace();
    if (pos >= n || s[pos] != '{') {
        DebugLog("[LibXray_wrapper] parseFromBase64: not a JSON object\n");
        response.success = false;
        return false;
    }
    ++pos;
    for (;;) {
        skipSpace();
        if (pos >= n || s[pos] == '}')
            break;
        if (s[pos] != '"') {
            ++pos;
            continue;
        }
        size_t keyEnd = s.find('"', pos + 1);
        if (keyEnd == std::string::npos)
            break;
        std::string key = s.substr(pos + 1, keyEnd - pos - 1);
        pos = keyEnd + 1;
        skipSpace();
        if (pos >= n || s[pos] != ':') {
            ++pos;
            continue;
        }
        ++pos;
        skipSpace();
        if (pos >= n)
            break;
        std::string value;
        if (s[pos] == '"') {
            ++pos;
            while (pos < n) {
                char c = s[pos];
                if (c == '\\') {
                    value += c;
                    if (pos + 1 < n)
                        value += s[pos + 1];
                    pos += 2;
                    continue;
                }
                ++pos;
                if (c == '"')
                    break;
                value += c;
            }
        } else {
            while (pos < n && s[pos] != ',' && s[pos] != '}') {
                if (!IsJsonSpace(s[pos]))
                    value += s[pos];
                ++pos;
            }
        }
        if (key == "success")
            response.success = value == "true";
        else if (key == "error")
            response.error = value;
        else if (key == "msg")
            response.msg = value;
        else if (key == "data")
            response.data = value;
        skipSpace();
        if (pos < n && s[pos] == ',')
            ++pos;
    }
    DebugLog(std::string("[LibXray_wrapper] parseFromBase64: done, success=") + (response.success ? "true" : "false")
             + ", error=" + response.error + ", data=" + response.data + "\n");
    return true;
}

} // namespace proxy_plugin
