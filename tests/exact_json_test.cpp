// JSON with integers of any size kept exactly: read, written like the
// library writes, and no client text mistaken for a kept integer.
#include "zelvar_service/exact_json.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

using Json = nlohmann::ordered_json;

TEST(ExactJsonTest, IntegersBeyond64BitsComeBackDigitForDigit) {
  const std::string text =
      R"({"a":123456789012345678901234567890,"b":[-98765432109876543210,18446744073709551615,)"
      R"(-9223372036854775808,1.5,1e+30],"s":"Grüße"})";
  Json value = parse_exact_json(text);
  EXPECT_EQ(big_integer_text(value["a"]), "123456789012345678901234567890");
  EXPECT_FALSE(big_integer_text(value["b"][1]));  // fits 64 bits
  EXPECT_TRUE(value["b"][4].is_number_float());   // exponent form stays a double
  EXPECT_EQ(dump_exact_json(value), text);
  // Without such integers the text is the library's own.
  Json plain = Json::parse(R"({"x":[1,2.5,"\u0001"],"y":null})");
  EXPECT_EQ(dump_exact_json(plain), plain.dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(ExactJsonTest, ClientTextThatLooksLikeAStandInStaysText) {
  const std::string text = R"({"big":1234567890123456789012345,"s":"\u00010:\u0001"})";
  EXPECT_EQ(dump_exact_json(parse_exact_json(text)), text);
  EXPECT_THROW(parse_exact_json("{\"a\": 12345678901234567890123x}"), Json::parse_error);
}

}  // namespace
}  // namespace zelvar
