/*
 * Checks the writer and reader of stored JSON against each other: a table fixes the exact text for
 * each value, and that text is parsed and written again to show that nothing shifts on the way.
 * Further tests take numbers that are easily damaged, integers wider than 64 bits and doubles near
 * the edges of range or notation. The rest pin the failures, which differ by direction:
 * std::invalid_argument from writing, parse_error from reading.
 */
#include "zelvar_service/stored_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zelvar {
namespace {

using Json = nlohmann::ordered_json;

// The text is compared byte for byte, so the space after each comma and colon is part of the
// format.
struct Case {
  Json value;
  std::string stored;
};

// Each value is written exactly so, and the text reads back to the value.
TEST(StoredJsonTest, WritesTheStoredFormAndReadsItBack) {
  const Case cases[] = {
      {Json::array(), "[]"},
      {Json::parse(R"([{"start": 0, "end": 5}, {"start": 12, "end": 17}])"),
       R"([{"start": 0, "end": 5}, {"start": 12, "end": 17}])"},
      // Member order is the object's own, not sorted.
      {Json::parse(R"({"end": 3, "start": 1, "note": {"z": [], "a": {}}})"),
       R"({"end": 3, "start": 1, "note": {"z": [], "a": {}}})"},
      // Escapes: short forms, lowercase \u, surrogate pairs, solidus as is.
      {Json("\u00df\U0001F600\x01\x7f\b\f\n\r\t\"\\/\u00e9 ~"),
       R"("\u00df\ud83d\ude00\u0001\u007f\b\f\n\r\t\"\\/\u00e9 ~")"},
      {Json::object({{"K\u00f6ln", "\u20ac"}}), R"({"K\u00f6ln": "\u20ac"})"},
      {Json(std::string("a\0b", 3)), R"("a\u0000b")"},
      {Json::parse("[true, false, null]"), "[true, false, null]"},
      // Integers in plain decimal, whatever their size.
      {Json(0), "0"},
      {Json(-17), "-17"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      // Doubles: shortest round trip, positional within [1e-4, 1e16).
      {Json(3.0), "3.0"},
      {Json(0.5), "0.5"},
      {Json(0.95), "0.95"},
      {Json(0.1), "0.1"},
      {Json(1.0 / 3), "0.3333333333333333"},
      {Json(0.0001), "0.0001"},
      {Json(0.00001), "1e-05"},
      {Json(1.5e-5), "1.5e-05"},
      {Json(-2.5e-7), "-2.5e-07"},
      {Json(-0.0), "-0.0"},
      {Json(1e15), "1000000000000000.0"},
      {Json(9999999999999998.0), "9999999999999998.0"},
      {Json(123456789012345.67), "123456789012345.67"},
      {Json(1e16), "1e+16"},
      {Json(1e22), "1e+22"},
      {Json(9223372036854775808.0), "9.223372036854776e+18"},
      {Json(5e-324), "5e-324"},
      {Json(1.7976931348623157e308), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    std::string stored = dump_stored_json(c.value);
    EXPECT_EQ(stored, c.stored);
    Json back = parse_stored_json(stored);
    // The library's == compares numbers across types, so 3 equals 3.0 here; that is why the number
    // type is checked separately.
    EXPECT_EQ(back, c.value) << stored;
    // A double stays a double ("3.0"), an integer an integer.
    EXPECT_EQ(back.is_number_float(), c.value.is_number_float()) << stored;
    // Catches what == lets through: -0.0 equals 0.0 as a double, but their texts differ.
    EXPECT_EQ(dump_stored_json(back), stored);
  }
}

TEST(StoredJsonTest, IntegersBeyond64BitsKeepTheirDigits) {
  const std::string stored =
      R"([{"huge": 123456789012345678901234567890, "neg": -18446744073709551617}, 1.5])";
  // As a plain double the 30-digit number would keep about 17 digits. Only the text is checked,
  // not how the value is held in memory.
  Json value = parse_stored_json(stored);
  EXPECT_EQ(dump_stored_json(value), stored);
}

TEST(StoredJsonTest, DoublesReadBackToTheSameBits) {
  // 0.1 + 0.2 needs 17 digits (0.30000000000000004), and the last value lies just under 1e-4,
  // where exponents begin.
  for (double v : {0.1 + 0.2, 1e-4 * (1 + 1e-15), 2.2250738585072014e-308, 6.02214076e23,
                   0.1234567890123456789, 4.35, 1e16 - 2, 1e-4 - 1e-20}) {
    double back = parse_stored_json(dump_stored_json(Json(v))).get<double>();
    EXPECT_EQ(back, v) << dump_stored_json(Json(v));
  }
}

TEST(StoredJsonTest, RefusesWhatCannotBeReadBack) {
  // The library's own dump writes NaN and infinity as null, which would lose the value silently.
  // The nested -infinity and the bad key show that the check reaches into containers and member
  // names.
  const Json bad[] = {
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json(std::numeric_limits<double>::infinity()),
      Json::array({Json{{"start", -std::numeric_limits<double>::infinity()}}}),
      Json(std::string("\xff")),
      Json::object({{std::string("\xed\xa0\x80"), 1}}),  // an encoded surrogate as key
      Json::binary({1, 2}),
  };
  for (const Json& value : bad) EXPECT_THROW(dump_stored_json(value), std::invalid_argument);
}

TEST(StoredJsonTest, ReadingTextThatIsNotJsonFails) {
  EXPECT_THROW(parse_stored_json("[{\"start\": 0"), nlohmann::json::parse_error);
  EXPECT_THROW(parse_stored_json(""), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace zelvar
