// json_text_test.cpp: tests of the JSON text readers: integers, unescaping, fault positions.
#include "json/json_text.hpp"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <optional>
#include <string>

namespace brantwell {
namespace {

// Reads `text`, given room past its end as a padded payload has.
std::optional<std::uint64_t> unsigned_of(std::string_view text) {
  const simdjson::padded_string padded(text);
  std::uint64_t value = 0;
  const char* end = padded.data() + padded.size();
  const char* stop = read_unsigned(padded.data(), end, value);
  return stop == nullptr ? std::nullopt : std::optional(value);
}

// One to seven digits are read from a single word and eight or more go to read_long_unsigned, so
// `1920}` and `12345678 ` take different paths; `0` has a branch of its own.
TEST(JsonTextTest, ReadsUnsignedIntegersOfEveryLength) {
  EXPECT_EQ(unsigned_of("0"), 0u);
  EXPECT_EQ(unsigned_of("7,"), 7u);
  EXPECT_EQ(unsigned_of("1920}"), 1920u);
  EXPECT_EQ(unsigned_of("12345678 "), 12345678u);
  EXPECT_EQ(unsigned_of("123456789"), 123456789u);
  EXPECT_EQ(unsigned_of("94704675490832]"), 94704675490832u);
  EXPECT_EQ(unsigned_of("1234567890123456"), 1234567890123456u);
  EXPECT_EQ(unsigned_of("18446744073709551615"), 18446744073709551615u);
  // These cover a leading zero, digits followed by a byte that ends no scalar, and values from
  // 2^64 = 18446744073709551616 up. For `-1` and `+1` the digit count is 0, so `digits - 1` wraps
  // round and sends them to the long reader too.
  for (const char* refused : {"", "-1", "01", "1.5", "1e3", "12a", "18446744073709551616",
                              "99999999999999999999", "123456789012345678901", "+1"}) {
    EXPECT_EQ(unsigned_of(refused), std::nullopt) << refused;
  }
}

TEST(JsonTextTest, UnescapesStringsAndRefusesBrokenEscapes) {
  const struct {
    std::string raw;
    std::optional<std::string> text;
  } cases[] = {
      {R"(plain)", "plain"},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20ac)", "A\u00e9\u20ac"},
      {R"(\ud83d\ude00!)", "\U0001F600!"},
      {R"(\x)", std::nullopt},
      {R"(\u12)", std::nullopt},
      {R"(\u12g4)", std::nullopt},
      {R"(\ud83d)", std::nullopt},
      {R"(\ud83dx)", std::nullopt},
      {R"(\ud83d\u0041)", std::nullopt},
      {R"(\ude00)", std::nullopt},
      {R"(ends with \)", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool ok = unescape_json_string(c.raw, &out);
    EXPECT_EQ(ok ? std::optional(out) : std::nullopt, c.text) << c.raw;
    // With a null output the verdict must be the same, since StrictReader checks the strings it
    // skips that way.
    EXPECT_EQ(unescape_json_string(c.raw, nullptr), c.text.has_value()) << c.raw;
  }
}

TEST(JsonTextTest, LocatesFaultsTheIndexerReports) {
  EXPECT_EQ(first_control_in_string("{\"a\":\"x\x01\"}"), 7u);
  // The escaped quote at offset 4 leaves the string open, so the byte at offset 5 still counts as
  // inside it.
  EXPECT_EQ(first_control_in_string("{\"a\\\"\x02\"}"), 5u);
  EXPECT_EQ(first_control_in_string("{\x01}"), 3u);  // outside strings: not this fault
  const TextPosition position = position_at("ab\ncd\nef", 7);
  EXPECT_EQ(position.line, 3u);
  EXPECT_EQ(position.column, 2u);
}

}  // namespace
}  // namespace brantwell
