// JSON text read and written with integers of any size kept exactly. A JSON
// integer beyond 64 bits would otherwise become a double and come back as,
// say, 1.2345678901234568e+29; clients' occurrence objects must come back as
// they were sent. Such an integer is held in the JSON value as a binary value
// with the subtype BIG_INTEGER_SUBTYPE whose bytes are its decimal text (a
// parsed JSON text never holds binary values otherwise).
#ifndef ZELVAR_SERVICE_EXACT_JSON_H_
#define ZELVAR_SERVICE_EXACT_JSON_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

inline constexpr std::uint8_t BIG_INTEGER_SUBTYPE = 0x5A;

// Parses `text` like nlohmann::ordered_json::parse, but an integer literal
// that no 64-bit integer holds becomes a big-integer value. Throws
// nlohmann::json::parse_error as parse does. Thread-safe.
nlohmann::ordered_json parse_exact_json(std::string_view text);

// The decimal text of a big-integer value; nullopt for any other value.
std::optional<std::string_view> big_integer_text(const nlohmann::ordered_json& value);

// Writes `value` exactly as value.dump(-1, ' ', false, replace) does, but
// every big-integer value as its decimal text. Thread-safe.
std::string dump_exact_json(const nlohmann::ordered_json& value);

// The same text, taking `value` apart as it is written (it is null
// afterwards), so that a large reply is not held twice at its peak.
std::string dump_exact_json(nlohmann::ordered_json&& value);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_EXACT_JSON_H_
