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

TEST(ExactJsonTest, ReleasingWriterWritesTheSameText) {
  // Keys and strings that need escaping, empty and nested containers, big
  // integers at every depth: the writer that takes its value apart must
  // write what the library writes.
  const std::string texts[] = {
      R"({"a\"b":{"\u0001":[],"Grüße":{}},"e":[[1,[2,{"x":null}]],"\n",true,-0.5]})",
      R"([{"start":1,"end":2},{"huge":123456789012345678901234567890,"k":[-98765432109876543210]}])",
      R"("plain")",
      R"({})",
  };
  for (const std::string& text : texts) {
    Json value = parse_exact_json(text);
    const std::string kept = dump_exact_json(value);
    EXPECT_EQ(dump_exact_json(std::move(value)), kept) << text;
    EXPECT_TRUE(value.is_null());
    if (text.find("huge") == std::string::npos) {
      EXPECT_EQ(kept, Json::parse(text).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }
  // Invalid UTF-8 is replaced as the library replaces it, in keys too.
  Json bad = Json::object();
  bad["k\xff"] = "v\xfe";
  const std::string library = bad.dump(-1, ' ', false, Json::error_handler_t::replace);
  EXPECT_EQ(dump_exact_json(bad), library);
  EXPECT_EQ(dump_exact_json(std::move(bad)), library);
}

TEST(ExactJsonTest, StringsWithControlCharactersStayText) {
  const std::string text = R"({"big":1234567890123456789012345,"s":"\u00010:\u0001"})";
  EXPECT_EQ(dump_exact_json(parse_exact_json(text)), text);
  EXPECT_THROW(parse_exact_json("{\"a\": 12345678901234567890123x}"), Json::parse_error);
}

}  // namespace
}  // namespace zelvar
