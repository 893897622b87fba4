/*
 * Turns a JSON value into stored text by walking it recursively and appending to one string.
 * write_value picks the form by kind and calls itself for nested values, while strings, keys and
 * doubles go to writers of their own that throw on what they cannot represent. dump_stored_json
 * owns the string, so a throw halfway discards the partial text. Reading is left to
 * parse_exact_json.
 */
#include "zelvar_service/stored_json.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "zelvar_service/exact_json.h"
#include "zelvar_service/text.h"

namespace zelvar {
namespace {

void append_u_escape(unsigned unit, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(unit >> shift) & 0xF]);
}

// The characters that have a two-character escape; nullptr for the rest.
const char* short_escape(char32_t cp) {
  static constexpr struct {
    char32_t cp;
    const char* escape;
  } kShort[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"},
                {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}};
  for (const auto& e : kShort)
    if (e.cp == cp) return e.escape;
  return nullptr;
}

void write_string(const std::string& s, std::string* out) {
  // Checked before decoding because next_codepoint does not validate; malformed bytes would
  // otherwise come out as wrong characters.
  if (!is_valid_utf8(s)) throw std::invalid_argument("stored JSON string is not valid UTF-8");
  out->push_back('"');
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = next_codepoint(s, &pos);
    if (const char* escape = short_escape(cp)) {
      out->append(escape);
      continue;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
      out->push_back(static_cast<char>(cp));
    } else if (cp <= 0xFFFF) {
      append_u_escape(cp, out);
    } else {
      // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 gives v = 0xF600, whose
      // upper ten bits 0x3D make d83d and lower ten bits 0x200 make de00.
      char32_t v = cp - 0x10000;
      append_u_escape(0xD800 + (v >> 10), out);
      append_u_escape(0xDC00 + (v & 0x3FF), out);
    }
  }
  out->push_back('"');
}

// Shortest round-trip digits come from to_chars; the choice between
// positional and exponent form is made here, by the decimal exponent.
void write_double(double v, std::string* out) {
  if (!std::isfinite(v)) throw std::invalid_argument("stored JSON cannot hold NaN or infinity");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) throw std::invalid_argument("cannot format number");
  std::string_view sci(buf, end - buf);  // e.g. "-1.2345e+02", "5e-324"
  size_t e_pos = sci.find('e');
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is skipped: "e+02" reads as 2 and
  // "e-05" as -5.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(),
                  exponent);
  if (exponent < -4 || exponent >= 16) {
    out->append(sci);
    return;
  }
  std::string_view mantissa = sci.substr(0, e_pos);
  // The sign is written first so that digits holds digits only and its size can be compared with
  // the exponent. Negative zero keeps its sign and becomes "-0.0".
  if (mantissa.front() == '-') {
    out->push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  // 1.5e-03 has digits "15" and exponent -3, so two zeros follow the point: 0.0015.
  if (exponent < 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-exponent - 1), '0');
    out->append(digits);
    return;
  }
  // The exponent plus one is the number of digits before the point. 1.2345e+02 splits after three
  // digits into 123.45; 1.5e+03 needs four, so "15" is padded to 1500 and gets ".0", without which
  // it would read back as an integer.
  size_t int_len = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out->append(digits);
    out->append(int_len - digits.size(), '0');
    out->append(".0");
  } else {
    out->append(digits, 0, int_len);
    out->push_back('.');
    out->append(digits, int_len, std::string::npos);
  }
}

void write_value(const nlohmann::ordered_json& value, std::string* out) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null:
      out->append("null");
      return;
    case Type::boolean:
      out->append(value.get<bool>() ? "true" : "false");
      return;
    case Type::number_integer:
      out->append(std::to_string(value.get<int64_t>()));
      return;
    // Kept apart from the signed case because values above 2^63 - 1 do not fit int64_t.
    case Type::number_unsigned:
      out->append(std::to_string(value.get<uint64_t>()));
      return;
    case Type::number_float:
      write_double(value.get<double>(), out);
      return;
    case Type::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case Type::array: {
      out->push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out->append(", ");
        first = false;
        write_value(element, out);
      }
      out->push_back(']');
      return;
    }
    case Type::object: {
      out->push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out->append(", ");
        first = false;
        write_string(it.key(), out);
        out->append(": ");
        write_value(it.value(), out);
      }
      out->push_back('}');
      return;
    }
    case Type::binary:
      // Integers beyond 64 bits arrive as binary values; their digits are written bare, as a
      // number and not a string. Other binary values leave the switch and throw.
      if (auto digits = big_integer_text(value)) {
        out->append(*digits);
        return;
      }
      break;
    case Type::discarded:
      break;
  }
  throw std::invalid_argument("stored JSON cannot hold this value");
}

}  // namespace

std::string dump_stored_json(const nlohmann::ordered_json& value) {
  std::string out;
  write_value(value, &out);
  return out;
}

nlohmann::ordered_json parse_stored_json(std::string_view text) { return parse_exact_json(text); }

}  // namespace zelvar
