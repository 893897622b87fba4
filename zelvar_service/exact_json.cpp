#include "zelvar_service/exact_json.h"

#include <random>
#include <vector>

namespace zelvar {
namespace {

using Json = nlohmann::ordered_json;

bool is_integer_literal(const std::string& s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The library's own tree builder, except for integers beyond 64 bits, which
// the library reports as doubles together with their source text.
class ExactBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  using Base::Base;

  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (!is_integer_literal(text)) return Base::number_float(value, text);
    Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), BIG_INTEGER_SUBTYPE);
    return Base::binary(digits);
  }
};

bool holds_big_integer(const Json& value) {
  if (value.is_binary()) return big_integer_text(value).has_value();
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (holds_big_integer(element)) return true;
    }
  }
  return false;
}

// Replaces every big integer by a string no client can send, "\x01" + a
// random key of this process + its index + "\x01", collecting the digits.
void stand_in(Json& value, const std::string& key, std::vector<std::string>* digits) {
  if (auto text = big_integer_text(value)) {
    digits->emplace_back(*text);
    value = "\x01" + key + std::to_string(digits->size() - 1) + "\x01";
    return;
  }
  if (value.is_structured()) {
    for (auto& element : value) stand_in(element, key, digits);
  }
}

const std::string& process_key() {
  static const std::string key = [] {
    std::random_device rd;
    std::string k;
    for (int i = 0; i < 16; ++i) k.push_back("0123456789abcdef"[rd() % 16]);
    return k + ":";
  }();
  return key;
}

std::string dump_plain(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json parse_exact_json(std::string_view text) {
  Json result;
  ExactBuilder builder(result, /*allow_exceptions=*/true);
  Json::sax_parse(text, &builder);
  return result;
}

std::optional<std::string_view> big_integer_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& b = value.get_binary();
  if (!b.has_subtype() || b.subtype() != BIG_INTEGER_SUBTYPE) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string dump_exact_json(const Json& value) {
  if (!holds_big_integer(value)) return dump_plain(value);
  Json copy = value;
  std::vector<std::string> digits;
  stand_in(copy, process_key(), &digits);
  std::string text = dump_plain(copy);
  // Each stand-in is written as "\u0001KEYi\u0001", quotes included.
  const std::string open = "\"\\u0001" + process_key();
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, pos)) {
    size_t number = at + open.size();
    size_t close = text.find("\\u0001\"", number);
    out.append(text, pos, at - pos);
    out.append(digits.at(std::stoul(text.substr(number, close - number))));
    pos = close + 7;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace zelvar
