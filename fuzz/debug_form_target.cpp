// The debug form of a name: Some("...") with nothing raw between the quotes
// that a reader could mistake, and the text read back out of it being the
// name itself (ill-formed UTF-8 read as U+FFFD).
#include <charconv>
#include <cstdint>
#include <string>

#include "fuzz_targets.hpp"
#include "text/debug_form.hpp"
#include "text/utf8.hpp"

namespace brantwell::fuzzing {
namespace {

/// The code points of `text`, each ill-formed sequence read as U+FFFD.
std::u32string code_points(std::string_view text) {
  std::u32string points;
  while (!text.empty()) {
    const CodePoint point = decode_code_point(text);
    points += point.value;
    text.remove_prefix(point.length);
  }
  return points;
}

/// The code point of a \u{...} escape at the start of `text` (after the
/// backslash and the u), moving past it: lower-case hexadecimal digits
/// without leading zeros, a code point that is no printable ASCII.
char32_t unicode_escape(std::u32string_view& text) {
  require(text.starts_with(U'{'), "\\u without a brace");
  const std::size_t close = text.find(U'}');
  require(close != std::u32string_view::npos && close > 1,
          "\\u{ without digits and a closing brace");
  std::string digits;
  for (const char32_t c : text.substr(1, close - 1)) {
    require((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f'),
            "\\u{} with other than lower-case hex");
    digits += static_cast<char>(c);
  }
  require(digits.size() == 1 || digits[0] != '0', "\\u{} with leading zeros");
  std::uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  require(error == std::errc() && value <= 0x10FFFF, "\\u{} beyond the last code point");
  require(value < 0x20 || value >= 0x7F, "printable ASCII written as \\u{}");
  text.remove_prefix(close + 1);
  return static_cast<char32_t>(value);
}

/// True for the C0 and C1 control characters and DEL.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

/// The text that the inside of a debug form stands for.
std::u32string read_back(std::u32string_view inside) {
  std::u32string text;
  while (!inside.empty()) {
    const char32_t c = inside.front();
    inside.remove_prefix(1);
    require(!is_control(c), "a raw control character");
    require(c != U'"' && c != U'\'', "a quote without a backslash");
    if (c != U'\\') {
      text += c;
      continue;
    }
    require(!inside.empty(), "a backslash at the end");
    const char32_t escaped = inside.front();
    inside.remove_prefix(1);
    switch (escaped) {
      case U'"':
      case U'\'':
      case U'\\': text += escaped; break;
      case U't': text += U'\t'; break;
      case U'r': text += U'\r'; break;
      case U'n': text += U'\n'; break;
      case U'u': text += unicode_escape(inside); break;
      default: require(false, "an unknown escape");
    }
  }
  return text;
}

}  // namespace

void fuzz_debug_form(std::string_view input) {
  std::string out = "kept ";
  append_debug_form(out, input);
  require(out.starts_with("kept Some(\"") && out.ends_with("\")"),
          "not kept text, then Some(\"...\")");
  const std::string_view inside = std::string_view(out).substr(11, out.size() - 13);
  require(is_valid_utf8(inside), "ill-formed UTF-8");
  require(read_back(code_points(inside)) == code_points(input), "does not read back as the name");
}

}  // namespace brantwell::fuzzing
