// utf8_test.cpp: tests of UTF-8: validity, lossy decoding, encoding, white space and trimming.
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brantwell {
namespace {

using namespace std::string_view_literals;

// The bytes are what append_utf8 makes of 0xFFFD: 0xE0 | 0xF, 0x80 | 0x3F and 0x80 | 0x3D.
constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

// `expected` owns its text because cat() returns a temporary, which a view would outlive.
struct LossyCase {
  std::string_view name;
  std::string_view bytes;
  std::string expected;  // decode_utf8_lossy; valid exactly when equal to `bytes`
};

// Keeping R and the text after it as separate pieces matters: a "b", "c" or "d" written straight
// after \xBD would be read as more digits of the hex escape.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces) out += piece;
  return out;
}

// The number of R in a row is the number of decoding steps that failed. ED A0 80 gives three: A0
// is above the 9F allowed after ED, so ED falls alone, and then A0 and 80 can start nothing. E2 82
// at the end gives one, since both bytes still begin a well-formed sequence. The sv suffix keeps
// the length of a literal with a nul inside.
TEST(Utf8, ValidityAndLossyDecoding) {
  const LossyCase cases[] = {
      {"empty", ""sv, ""},
      {"ascii with nul", "a\0b"sv, std::string("a\0b", 3)},
      {"two bytes", "\xC3\xA9"sv, "\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC"sv, "\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9F\x98\x80"sv, "\xF0\x9F\x98\x80"},
      {"smallest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"sv,
       "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
      {"U+D7FF and U+E000 around the surrogates", "\xED\x9F\xBF\xEE\x80\x80"sv,
       "\xED\x9F\xBF\xEE\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z"sv, cat({"a", R, "z"})},
      {"overlong two bytes", "\xC0\xAF"sv, cat({R, R})},
      {"overlong C1", "\xC1\xBF"sv, cat({R, R})},
      {"overlong three bytes", "\xE0\x80\xAF"sv, cat({R, R, R})},
      {"overlong four bytes", "\xF0\x80\x80\xAF"sv, cat({R, R, R, R})},
      {"surrogate U+D800", "\xED\xA0\x80"sv, cat({R, R, R})},
      {"surrogate U+DFFF", "\xED\xBF\xBF"sv, cat({R, R, R})},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, cat({R, R, R, R})},
      {"F5 lead", "\xF5\x80\x80\x80"sv, cat({R, R, R, R})},
      {"FE and FF", "\xFE\xFF"sv, cat({R, R})},
      {"truncated at end", "a\xE2\x82"sv, cat({"a", R})},
      {"truncated four at end", "\xF0\x9F\x98"sv, cat({R})},
      {"truncated before ascii", "\xE2\x82z"sv, cat({R, "z"})},
      {"truncated before lead", "\xC3\xC3\xA9"sv, cat({R, "\xC3\xA9"})},
      // The example of maximal subparts given with the Unicode standard's
      // conformance chapter: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
       cat({"a", R, R, R, "b", R, "c", R, R, "d"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected);
    // Decoding copies well-formed sequences unchanged and alters every ill-formed one, so an
    // unchanged text is a valid one.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
  }
}

TEST(Utf8, DecodeCodePoint) {
  EXPECT_EQ(decode_code_point("").length, 0u);
  EXPECT_EQ(decode_code_point("ab").value, U'a');
  EXPECT_EQ(decode_code_point("ab").length, 1u);
  EXPECT_EQ(decode_code_point("\xE2\x82\xAC!").value, U'\u20AC');
  EXPECT_EQ(decode_code_point("\xE2\x82\xAC!").length, 3u);
  EXPECT_EQ(decode_code_point("\xF4\x8F\xBF\xBF").value, U'\U0010FFFF');
  // F1 asks for three continuation bytes and E1 is not one, so the step covers F1 80 80 and the
  // next one starts at E1.
  EXPECT_EQ(decode_code_point("\xF1\x80\x80\xE1").value, U'\uFFFD');
  EXPECT_EQ(decode_code_point("\xF1\x80\x80\xE1").length, 3u);
  EXPECT_EQ(decode_code_point("\xC0\xAF").length, 1u);
}

// Each length's first and last code point encodes to the bytes that decode
// back to it, and appending keeps what the text held.
TEST(Utf8, AppendEncodesWhatDecodeReads) {
  // The values sit on both sides of each length limit in append_utf8, and on both sides of the
  // surrogates, which it would encode unchecked and decoding would reject.
  for (char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                     U'\U00010000', U'\U0010FFFF'}) {
    std::string text = "x";
    append_utf8(text, c);
    EXPECT_EQ(text.front(), 'x');
    const CodePoint point = decode_code_point(std::string_view(text).substr(1));
    EXPECT_EQ(point.value, c);
    // The "x" is not counted: U+0800 becomes E0 A0 80, so the text has 4 bytes and the length is
    // 3.
    EXPECT_EQ(point.length, text.size() - 1);
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

TEST(Utf8, WhiteSpaceProperty) {
  // U+2000, U+2005 and U+200A check the range in the default branch; the others each have a case
  // label of their own.
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+1FFF and U+200B lie just outside that range. U+180E, U+200B, U+2060 and U+FEFF are invisible
  // but lack the property.
  for (char32_t c : {U'\0', U'\x08', U'\x0E', U'\x1F', U'a', U'\u180E', U'\u200B', U'\u2060',
                     U'\uFEFF', U'\u1FFF', U'\u3001'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

// `contains` looks at the whole text, so "my mod" is true although trimming leaves it as it is.
struct TrimCase {
  std::string_view text;
  std::string_view both;
  std::string_view end;
  bool contains;
};

TEST(Utf8, Trimming) {
  const TrimCase cases[] = {
      {"", "", "", false},
      {"debug", "debug", "debug", false},
      {"  debug \t\n", "debug", "  debug", true},
      {"\u00A0debug\u00A0", "debug", "\u00A0debug", true},
      {"\u3000brantwell\u3000", "brantwell", "\u3000brantwell", true},
      {"\u2028\u2029\u205F", "", "", true},
      {"my mod", "my mod", "my mod", true},
      {"a\u00A0b", "a\u00A0b", "a\u00A0b", true},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", false},  // zero width space is not
      {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.both);
    EXPECT_EQ(trim_white_space_end(c.text), c.end);
    EXPECT_EQ(contains_white_space(c.text), c.contains);
  }
}

TEST(Utf8, TrimmingStopsAtIllFormedBytes) {
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  // Once the space is gone, the step back ends four bytes from the end, at an 80 that starts
  // nothing, so trimming stops.
  EXPECT_EQ(trim_white_space_end("\x80\x80\x80\x80 "), "\x80\x80\x80\x80");
  // U+00A0 is white space only as C2 A0; the bare byte is ill-formed and stays.
  EXPECT_EQ(trim_white_space_end("\xA0"), "\xA0");
  EXPECT_FALSE(contains_white_space("\xC2"));
}

}  // namespace
}  // namespace brantwell
