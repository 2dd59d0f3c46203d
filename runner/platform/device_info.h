#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vrel::platform {

// The machine's firmware text "SystemManufacturer" or "SystemProductName" as
// UTF-8; "" when it can't be read.
std::string ReadBiosValue(const std::string &valueName);

// Whether the system's battery saver is on: 1 on, 0 off, -1 unreadable. The
// answer comes through done, on the calling thread's event loop or at once.
void ReadPowerSaveMode(std::function<void(int32_t)> done);

// The build channel this program was made for, digits only; nullopt when it
// can't be read or isn't a plain decimal number.
std::optional<std::string> ReadVersionChannel();

// The channel text when it is a non-empty run of ASCII digits.
inline std::optional<std::string> ChannelFromText(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return std::string(text);
}

} // namespace vrel::platform
