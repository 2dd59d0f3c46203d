/*
 * Converts text to and from the forms the proxy core library exchanges: base64 for paths and
 * answers, JSON-escaped strings for the start request, and a small hand-written reader that takes
 * four members out of a decoded JSON answer. Base64Decode feeds parseFromBase64, which trims the
 * decoded text and then scans it with one forward-moving cursor. JsonEscape feeds
 * BuildStartRequest. No function keeps state between calls.
 */
#include "lib_xray_text.h"

#include "debug_log.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

namespace proxy_plugin {

namespace {

// Compares by value, so the result depends neither on the locale nor on whether char is signed.
bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    // fromRawData wraps the bytes without copying them, and toBase64 builds a new array, so the
    // view only has to stay valid for this call.
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

std::string Base64Decode(std::string_view text)
{
    // Each stretch between "=" is decoded on its own; Qt's decoder skips what
    // is not in the alphabet.
    std::string out;
    // Example: "QQ==QkM=" splits into "QQ", "", "QkM" and "", which decode to "A", nothing, "BC"
    // and nothing, giving "ABC". Splitting first lets several padded pieces placed end to end
    // decode as one text.
    const QList<QByteArray> stretches = QByteArray(text.data(), qsizetype(text.size())).split('=');
    for (const QByteArray &stretch : stretches)
        out += QByteArray::fromBase64(stretch).toStdString();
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
                std::snprintf(escaped, sizeof(escaped), "\\u%04x",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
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
    // Both values are escaped so that a quote or newline in the path or the config cannot close
    // the JSON string early. The keys are fixed.
    return "{\"datDir\":\"" + JsonEscape(datDir) + "\",\"configJSON\":\"" + JsonEscape(configJSON) + "\"}";
}

bool parseFromBase64(const std::string &answer, XrayCoreResponse &response)
{
    DebugLog("[LibXray_wrapper] parseFromBase64: start\n");
    // An empty answer resets only success; error, msg and data keep whatever they held.
    if (answer.empty()) {
        response.success = false;
        return false;
    }
    DebugLog("[LibXray_wrapper] parseFromBase64: base64 length=" + std::to_string(answer.size()) + "\n");
    std::string s = Base64Decode(answer);
    // Drops trailing bytes below 0x20 or from 0x80 up, such as a NUL or newline after the decoded
    // object.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) < 0x20 || static_cast<unsigned char>(s.back()) >= 0x80))
        s.pop_back();
    // Everything after the last closing brace is cut. Text with no brace at all is kept, and the
    // check below then rejects it unless it starts with "{".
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
    // The cursor only moves forward, and every branch either advances it or breaks, so the loop
    // ends on any input. When the same key appears twice, the last value wins.
    for (;;) {
        skipSpace();
        if (pos >= n || s[pos] == '}')
            break;
        // A byte outside a key, such as a stray comma, is stepped over one at a time until the
        // next quote.
        if (s[pos] != '"') {
            ++pos;
            continue;
        }
        size_t keyEnd = s.find('"', pos + 1);
        // For an unclosed key the scan stops, the members read so far are kept, and the function
        // still returns true.
        if (keyEnd == std::string::npos)
            break;
        std::string key = s.substr(pos + 1, keyEnd - pos - 1);
        pos = keyEnd + 1;
        skipSpace();
        // A key with no colon after it is dropped, and scanning resumes one byte past where the
        // colon was expected.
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
                // A backslash and the byte after it are copied as a pair, so an escaped quote does
                // not end the value. At the end of the text pos may pass n, and the while
                // condition still stops there.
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
            // A bare value such as true, 42 or null runs to the next comma or closing brace. An
            // empty bare value leaves pos on that comma or brace, which the steps below consume.
            while (pos < n && s[pos] != ',' && s[pos] != '}') {
                if (!IsJsonSpace(s[pos]))
                    value += s[pos];
                ++pos;
            }
        }
        // The quotes are gone from string values, so both true and "true" set success. Any other
        // value, e.g. 1, sets it false. Unknown keys are read and discarded.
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
    DebugLog(std::string("[LibXray_wrapper] parseFromBase64: done, success=") + (response.success ? "true" : "false") +
             ", error=" + response.error + ", data=" + response.data + "\n");
    // True only means an object was opened: a truncated object still returns true with whatever
    // members were read.
    return true;
}

} // namespace proxy_plugin
