// The one-line JSON text in which the store keeps an entity's occurrences,
// and reading it back.
#ifndef ZELVAR_SERVICE_STORED_JSON_H_
#define ZELVAR_SERVICE_STORED_JSON_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvar {

// Writes `value` as the stored JSON text: ", " between elements and members,
// ": " after keys, no other whitespace; members in the order the object holds
// them; pure ASCII (\" \\ \b \f \n \r \t, every other character outside
// U+0020..U+007E as \u with four lowercase hex digits, surrogate pairs above
// U+FFFF; "/" unescaped); integers in plain decimal, whatever their size
// (see exact_json.h); doubles in the shortest
// form that reads back to the same double, positional for
// 1e-4 <= |x| < 1e16 (always with a digit after the point, "3.0"), else
// exponent form ("1e+16", "1.5e-05").
// Throws std::invalid_argument for what JSON cannot carry and so could never
// be read back: a NaN or infinite double, a string or key that is not
// well-formed UTF-8, a binary value that is no big integer. Thread-safe.
std::string dump_stored_json(const nlohmann::ordered_json& value);

// Parses stored JSON text back, objects keeping their member order and
// integers beyond 64 bits their digits (exact_json.h).
// Throws nlohmann::json::parse_error when `text` is not JSON. Thread-safe.
nlohmann::ordered_json parse_stored_json(std::string_view text);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_STORED_JSON_H_
