// json_text.hpp: small readers of JSON text: positions for failure messages, the number
// grammar, string unescaping, and fast integer reads in padded payloads.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace brantwell {

/// A place in a text: line and column, both counted from 1, the column in bytes.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

/// The position of byte `offset` of `text`; `text.size()` names the end.
TextPosition position_at(std::string_view text, std::size_t offset);

/// What a JSON number token is, for choosing a failure's description.
enum class NumberShape {
  Invalid,   ///< not a JSON number at all, e.g. "01", "1.", "-"
  Unsigned,  ///< digits only
  Negative,  ///< a minus sign, then digits only
  Fraction,  ///< with a fraction part or an exponent
};

/// Checks `token`, which lies in a padded payload, against the JSON number grammar.
NumberShape number_shape(std::string_view token);

/// True for the four white-space characters of JSON.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// `token` without the JSON white space at its end.
constexpr std::string_view trim_json_space(std::string_view token) {
  while (!token.empty() && is_json_space(token.back())) {
    token.remove_suffix(1);
  }
  return token;
}

namespace detail {

// The bytes that end a number or literal: JSON white space and structure.
inline constexpr auto kEndsScalar = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : std::string_view(" \t\n\r,:[]{}")) {
    table[c] = true;
  }
  return table;
}();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How many of the eight bytes of `word`, read from memory, are ASCII digits,
// counted from the first.
[[gnu::always_inline]] inline std::size_t leading_digits(std::uint64_t word) {
  const std::uint64_t values = word ^ 0x3030303030303030;  // digits become 0 to 9
  // A byte's top bit is set unless its value is at most 9. A carry only runs
  // out of a byte that is no digit, so it cannot hide the first such byte.
  const std::uint64_t flags = ((values + 0x7676767676767676) | values) & 0x8080808080808080;
  return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// The number that the first `count` bytes of `word` (1 to 8, all digits) make.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t word, std::size_t count) {
  std::uint64_t values = (word ^ 0x3030303030303030) << (8 * (8 - count));  // leading zeros
  values = values * 10 + (values >> 8);                                     // pairs of digits
  return (((values & 0x000000FF000000FF) * 0x000F424000000064) +
          (((values >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
}

// Advances `at` over the digits before `end`, reading whole words; the
// payload's padding makes reading past `end` safe.
inline void skip_digits(const char*& at, const char* end) {
  while (at < end) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    const std::size_t count = leading_digits(word);
    at += count;
    if (count < 8) {
      break;
    }
  }
  at = at < end ? at : end;
}

inline constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

}  // namespace detail

/// True when `at` is `end` or holds a byte that may end a number or literal.
constexpr bool ends_scalar(const char* at, const char* end) {
  return at == end || detail::kEndsScalar[static_cast<unsigned char>(*at)];
}

/// Reads the unsigned integer of 8 or more digits (or none) at `start`;
/// the rare case of `read_unsigned`.
const char* read_long_unsigned(const char* start, const char* end, std::uint64_t& out);

/// Reads the unsigned integer that starts at `start`, before `end`, into
/// `out` and returns where it ends; null unless it is digits only, without a
/// leading zero, fits 64 bits and is followed by white space or structure.
/// Reads whole words past `start`, as the payload's padding allows.
[[gnu::always_inline]] inline const char* read_unsigned(const char* start, const char* end,
                                                        std::uint64_t& out) {
  std::uint64_t word = 0;
  std::memcpy(&word, start, 8);
  if ((word & 0xFF) == '0') {
    // Zero, most rectangles' x and y; a digit after it would be a leading zero.
    const char* at = start + 1;
    if (at != end && !detail::kEndsScalar[static_cast<unsigned char>(word >> 8)]) {
      return nullptr;
    }
    out = 0;
    return at;
  }
  const std::size_t digits = detail::leading_digits(word);
  if (digits - 1 >= 7) {
    return read_long_unsigned(start, end, out);
  }
  // One to seven digits, the first not a zero: the value and the byte after
  // it are in this word.
  const char* at = start + digits;
  const auto after = static_cast<unsigned char>(word >> (8 * digits));
  if (at > end || (at != end && !detail::kEndsScalar[after])) {
    return nullptr;
  }
  out = detail::digits_value(word, digits);
  return at;
}

/// Reads the signed integer that starts at `start`, before `end`, into `out`
/// and returns where it ends: an optional minus sign, then what
/// `read_unsigned` accepts, within -2^63..2^63-1; null otherwise.
[[gnu::always_inline]] inline const char* read_signed(const char* start, const char* end,
                                                      std::int64_t& out) {
  std::uint64_t magnitude = 0;
  if (*start != '-') {
    const char* at = read_unsigned(start, end, magnitude);
    if (at == nullptr || magnitude > std::uint64_t{INT64_MAX}) {
      return nullptr;
    }
    out = static_cast<std::int64_t>(magnitude);
    return at;
  }
  const char* at = start + 1 < end ? read_unsigned(start + 1, end, magnitude) : nullptr;
  if (at == nullptr || magnitude > std::uint64_t{1} << 63) {
    return nullptr;
  }
  out = static_cast<std::int64_t>(0 - magnitude);  // modulo 2^64, so -2^63 is exact
  return at;
}

/// Where the JSON number that starts at `start`, before `end`, ends; null
/// unless it follows the number grammar and white space or structure follows it.
inline const char* number_end(const char* start, const char* end) {
  const char* at = start;
  const auto digits = [&] {
    const char* first = at;
    detail::skip_digits(at, end);
    return at != first;
  };
  if (at != end && *at == '-') {
    ++at;
  }
  if (at != end && *at == '0') {
    ++at;
  } else if (!digits()) {
    return nullptr;
  }
  if (at != end && *at == '.') {
    ++at;
    if (!digits()) {
      return nullptr;
    }
  }
  if (at != end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at != end && (*at == '+' || *at == '-')) {
      ++at;
    }
    if (!digits()) {
      return nullptr;
    }
  }
  return ends_scalar(at, end) ? at : nullptr;
}

/// True when `literal` ("true", "false" or "null") starts at `start`, before
/// `end`, followed by white space or structure.
[[gnu::always_inline]] inline bool is_literal(const char* start, const char* end,
                                              std::string_view literal) {
  return static_cast<std::size_t>(end - start) >= literal.size() &&
         std::memcmp(start, literal.data(), literal.size()) == 0 &&
         ends_scalar(start + literal.size(), end);
}

/// Checks the escapes of `raw`, the text between the quotes of a JSON string,
/// and appends the text it stands for to `out` unless `out` is null. False for
/// an unknown escape, a malformed \u escape or a surrogate without its pair.
bool unescape_json_string(std::string_view raw, std::string* out);

/// The offset of the first control character (below 0x20) inside a string
/// of the JSON `text`, or `text.size()`.
std::size_t first_control_in_string(std::string_view text);

}  // namespace brantwell
