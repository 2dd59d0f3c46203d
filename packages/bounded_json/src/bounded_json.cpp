#include "bounded_json/bounded_json.h"

#include <vector>

namespace bounded_json {

namespace {

using Json = nlohmann::ordered_json;

// A first pass over the text that builds nothing: it stops at the first
// container beyond the depth bound or the first key beyond the key bound.
// The parser itself keeps its nesting on the heap, so this pass is safe at
// any depth.
class BoundsCheck : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }

    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &) override { return ++_keys.back() <= kMaxKeysPerObject; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool open()
    {
        if (_keys.size() >= kMaxDepth)
            return false;
        _keys.push_back(0);
        return true;
    }

    bool close()
    {
        _keys.pop_back();
        return true;
    }

    // Keys seen so far in each open container (arrays count none).
    std::vector<std::size_t> _keys;
};

} // namespace

std::optional<Json> parse(std::string_view text)
{
    if (text.size() > kMaxBytes)
        return std::nullopt;
    BoundsCheck bounds;
    if (!Json::sax_parse(text.begin(), text.end(), &bounds, Json::input_format_t::json, true))
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace bounded_json
