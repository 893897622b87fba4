#include "zelvar_service/exact_json.h"

#include <string>
#include <type_traits>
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

// A key that the library would write unchanged between quotes.
bool is_plain_key(const std::string& key) {
  for (unsigned char c : key) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// Writes JSON text as value.dump(-1, ' ', false, replace) does, but a
// big-integer value as its digits. Given a value it may take apart, it sets
// each element of an array or object to null once written, so that a large
// reply is never held twice, as a tree and as text.
class Writer {
 public:
  explicit Writer(std::string* out)
      : out_(out),
        library_(nlohmann::detail::output_adapter<char>(*out), ' ',
                 Json::error_handler_t::replace) {}

  template <typename J>  // const Json: only read; Json: released as written
  void write(J& value) {
    if (auto digits = big_integer_text(value)) {
      out_->append(*digits);
    } else if (value.is_object() && !value.empty()) {
      char separator = '{';
      for (auto& member : *value.template get_ptr<match_const<J, Json::object_t>*>()) {
        out_->push_back(separator);
        separator = ',';
        write_key(member.first);
        out_->push_back(':');
        write(member.second);
        release(member.second);
      }
      out_->push_back('}');
    } else if (value.is_array() && !value.empty()) {
      char separator = '[';
      for (auto& element : *value.template get_ptr<match_const<J, Json::array_t>*>()) {
        out_->push_back(separator);
        separator = ',';
        write(element);
        release(element);
      }
      out_->push_back(']');
    } else {
      library_.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
    }
  }

 private:
  template <typename J, typename T>
  using match_const = std::conditional_t<std::is_const_v<J>, const T, T>;

  static void release(const Json&) {}
  static void release(Json& value) { Json().swap(value); }

  void write_key(const std::string& key) {
    if (is_plain_key(key)) {
      out_->push_back('"');
      out_->append(key);
      out_->push_back('"');
    } else {
      library_.dump(Json(key), false, false, 0);
    }
  }

  std::string* out_;
  nlohmann::detail::serializer<Json> library_;
};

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
  std::string out;
  Writer(&out).write(value);
  return out;
}

std::string dump_exact_json(Json&& value) {
  std::string out;
  Writer(&out).write(value);
  value = nullptr;
  return out;
}

}  // namespace zelvar
