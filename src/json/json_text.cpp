// json_text.cpp: positions in a text, the JSON number grammar, long integers and unescaping.
#include "json/json_text.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace brantwell {

TextPosition position_at(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 == 0
  return {static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
          offset - line_start + 1};
}

// Takes digits in words of eight. Each load copies eight bytes whatever `end` is, so up to 24
// bytes from `start` must be readable. `out` is written only on success.
const char* read_long_unsigned(const char* start, const char* end, std::uint64_t& out) {
  std::size_t digits = 0;
  std::uint64_t value = 0;  // wraps only past 20 digits, which are refused anyway
  for (int word_index = 0; word_index < 3; ++word_index) {
    std::uint64_t word = 0;
    std::memcpy(&word, start + digits, 8);
    const std::size_t count = detail::leading_digits(word);
    if (count == 0) {
      break;
    }
    // For 123456789012 the first word gives 12345678 and the second has four digits, so the value
    // becomes 12345678 * 10000 + 9012.
    value = value * detail::kPowersOfTen[count] + detail::digits_value(word, count);
    digits += count;
    if (count < 8) {
      break;
    }
  }
  const char* at = start + digits;
  // `at > end` catches digits picked up beyond the token and must come before `ends_scalar`.
  // Twenty digits may not fit in 64 bits; at equal length, comparing them as text orders them as
  // numbers.
  if (at > end || digits == 0 || (digits > 1 && *start == '0') || digits > 20 ||
      (digits == 20 && std::string_view(start, 20) > "18446744073709551615") ||
      !ends_scalar(at, end)) {
    return nullptr;
  }
  out = value;
  return at;
}

NumberShape number_shape(std::string_view token) {
  const char* end = token.data() + token.size();
  if (token.empty() || number_end(token.data(), end) != end) {
    return NumberShape::Invalid;
  }
  // Tested before the sign, so "-1.5" is a Fraction, while "-0" is Negative.
  if (token.find_first_of(".eE") != std::string_view::npos) {
    return NumberShape::Fraction;
  }
  return token.front() == '-' ? NumberShape::Negative : NumberShape::Unsigned;
}

namespace {

// Reads the four hexadecimal digits at `at` of `raw`.
bool read_hex4(std::string_view raw, std::size_t at, std::uint32_t& out) {
  if (at + 4 > raw.size()) {
    return false;
  }
  out = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = raw[i];
    const std::uint32_t digit = detail::is_digit(c)      ? static_cast<std::uint32_t>(c - '0')
                                : (c >= 'a' && c <= 'f') ? static_cast<std::uint32_t>(c - 'a' + 10)
                                : (c >= 'A' && c <= 'F') ? static_cast<std::uint32_t>(c - 'A' + 10)
                                                         : 16;
    if (digit == 16) {
      return false;
    }
    out = out * 16 + digit;
  }
  return true;
}

}  // namespace

// With a null `out` this only validates. Otherwise it appends, and a failure leaves whatever was
// decoded before the bad escape in `out`.
bool unescape_json_string(std::string_view raw, std::string* out) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t backslash = raw.find('\\', at);
    const std::size_t plain_end = backslash == std::string_view::npos ? raw.size() : backslash;
    if (out != nullptr) {
      out->append(raw.substr(at, plain_end - at));
    }
    // Without a backslash the tail was the last piece and all is well; a backslash as the last
    // character escapes nothing and fails.
    if (backslash == std::string_view::npos || backslash + 1 >= raw.size()) {
      return backslash == std::string_view::npos;
    }
    at = backslash + 2;
    char simple = '\0';
    switch (raw[backslash + 1]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': {
        std::uint32_t code_point = 0;
        if (!read_hex4(raw, at, code_point)) {
          return false;
        }
        at += 4;
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
          return false;  // a trailing surrogate without its leading one
        }
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
          std::uint32_t low = 0;
          if (raw.substr(at, 2) != "\\u" || !read_hex4(raw, at + 2, low) || low < 0xDC00 ||
              low > 0xDFFF) {
            return false;  // a leading surrogate must be followed by a trailing one
          }
          at += 6;
          // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) {
          append_utf8(*out, code_point);
        }
        // Resumes the outer loop, skipping the append of `simple`, which is still NUL here.
        continue;
      }
      default: return false;
    }
    if (out != nullptr) {
      *out += simple;
    }
  }
  return true;
}

std::size_t first_control_in_string(std::string_view text) {
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!in_string) {
      in_string = c == '"';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return at;
    } else if (c == '\\') {
      // Steps over the escaped character so that \" does not end the string, yet still reports a
      // control character there.
      if (++at < text.size() && static_cast<unsigned char>(text[at]) < 0x20) {
        return at;
      }
    } else if (c == '"') {
      in_string = false;
    }
  }
  // The text's size means that none was found.
  return text.size();
}

}  // namespace brantwell
