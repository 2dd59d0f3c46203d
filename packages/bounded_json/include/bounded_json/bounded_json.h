#pragma once

// JSON text from outside the program (service answers, downloaded lists, files
// a user may edit) read within bounds, so that no answer can exhaust the stack
// or hold the main thread:
//  - at most kMaxBytes of text;
//  - at most kMaxDepth arrays and objects inside one another: everything that
//    later walks a value recursively (copying, writing, log masking) stays
//    within that depth;
//  - at most kMaxKeysPerObject keys in one object: an ordered_json object
//    finds and inserts keys one by one along its list, so the cost of reading
//    an object grows with the square of its keys.
// Text beyond any bound is refused like text that is not JSON.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace bounded_json {

inline constexpr std::size_t kMaxBytes = std::size_t(4) << 20;
inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxKeysPerObject = 1000;

// The value of `text`, or nullopt when it is not JSON or exceeds a bound.
// Never throws.
std::optional<nlohmann::ordered_json> parse(std::string_view text);

} // namespace bounded_json
