/*
 * Parses four dot-separated decimal parts strictly, one character at a time, shifting the result
 * left eight bits before adding each part.
 */
#include "native/ipv4_address.h"

namespace vrel::native {

std::optional<uint32_t> ParseIpv4Literal(std::string_view text)
{
    uint32_t address = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        size_t start = i;
        uint32_t part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + uint32_t(text[i] - '0');
            // Checked at every digit, so a long run of digits cannot overflow: "256" fails on its
            // value and "1234" fails on its fourth digit.
            if (part > 255 || i - start >= 3)
                return std::nullopt;
            ++i;
        }
        if (i - start > 1 && text[start] == '0')
            return std::nullopt;
        address = address << 8 | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return address;
}

} // namespace vrel::native
