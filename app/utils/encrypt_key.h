#pragma once

// The key of the encrypted envelope is built from the message's timestamp text:
// its first 16 characters, reordered by kEnvelopeKeyOrder (character i of the
// key is character kEnvelopeKeyOrder[i] of the timestamp). The service builds
// its key the same way, so this one function serves the client and the local
// fake service alike. Plain C++ on purpose: no Qt needed to include it.

#include <array>
#include <cstddef>

namespace vrel {

inline constexpr std::array<std::size_t, 16> kEnvelopeKeyOrder = {11, 2, 14, 7, 0, 9, 4, 13, 6, 15, 1, 10, 3, 12, 8, 5};

// Works on std::string and QString alike. Empty when `timestamp` has fewer
// than 16 characters.
template<typename Text>
Text envelopeKeyFromTimestamp(const Text &timestamp)
{
    Text key;
    if (static_cast<std::size_t>(timestamp.size()) < kEnvelopeKeyOrder.size())
        return key;
    for (std::size_t index : kEnvelopeKeyOrder)
        key.push_back(timestamp[static_cast<decltype(timestamp.size())>(index)]);
    return key;
}

} // namespace vrel
