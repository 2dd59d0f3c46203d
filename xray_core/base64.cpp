#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace xray_core {

namespace {

// EVP's block coders take an int length: the text goes through in chunks of
// whole groups.
constexpr size_t kChunkGroups = size_t(1) << 20;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool InAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    // One more byte for the NUL that EVP_EncodeBlock writes after the text.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    size_t written = 0;
    for (size_t i = 0; i < bytes.size(); i += 3 * kChunkGroups) {
        size_t n = std::min(3 * kChunkGroups, bytes.size() - i);
        written += EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + written),
                                   reinterpret_cast<const unsigned char *>(bytes.data() + i), static_cast<int>(n));
    }
    out.resize(written);
    return out;
}

bool Base64Decode(std::string_view text, std::string &bytes)
{
    bytes.clear();
    // The characters of the alphabet without white space and padding; after
    // padding none may follow.
    std::string digits;
    digits.reserve(text.size());
    bool padded = false;
    for (char c : text) {
        if (IsSpace(c))
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        if (padded || !InAlphabet(c))
            return false;
        digits += c;
    }
    size_t rest = digits.size() % 4;
    if (rest == 1)
        return false;
    // A last group of two or three characters gives one or two bytes; it is
    // completed with zero bits ("A") for EVP, which reads whole groups only.
    size_t size = digits.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
    if (rest != 0)
        digits.append(4 - rest, 'A');
    bytes.resize(digits.size() / 4 * 3);
    size_t decoded = 0;
    for (size_t i = 0; i < digits.size(); i += 4 * kChunkGroups) {
        size_t n = std::min(4 * kChunkGroups, digits.size() - i);
        int got = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data() + decoded),
                                  reinterpret_cast<const unsigned char *>(digits.data() + i), static_cast<int>(n));
        if (got < 0) {
            bytes.clear();
            return false;
        }
        decoded += static_cast<size_t>(got);
    }
    bytes.resize(size);
    return true;
}

} // namespace xray_core
