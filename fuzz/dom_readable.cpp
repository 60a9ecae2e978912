#include "dom_readable.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "text/utf8.hpp"

namespace brantwell::fuzzing {
namespace {

/// Whether `token` follows JSON's number grammar:
/// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t first = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at > first;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < token.size() && token[at] == '.' && (++at, !digits())) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

/// Whether the number `token` is an unsigned 64-bit integer written as such.
bool is_unsigned_integer(std::string_view token) {
  return token.find_first_not_of("0123456789") == std::string_view::npos &&
         (token.size() < 20 || (token.size() == 20 && token <= "18446744073709551615"));
}

/// Whether the number `token` is a negative integer no less than -2^63.
bool is_negative_integer(std::string_view token) {
  const std::string_view digits = token.substr(1);
  return token.starts_with('-') && !digits.empty() &&
         digits.find_first_not_of("0123456789") == std::string_view::npos &&
         (digits.size() < 19 || (digits.size() == 19 && digits <= "9223372036854775808"));
}

/// `json` with every number that is no 64-bit integer written as 0.5, and
/// -0 as dom_readable says.
std::optional<std::string> with_plain_numbers(std::string_view json) {
  constexpr std::string_view kNumberBytes = "0123456789+-.eE";
  std::string out;
  std::string_view last_string;  // the last string, and whether a colon followed it
  bool after_key = false;
  for (std::size_t at = 0; at < json.size();) {
    if (json[at] == '"') {  // a string, copied as it is up to its closing quote
      std::size_t end = at + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, json.size());
      out.append(json.substr(at, end - at));
      last_string = json.substr(at, end - at);
      after_key = false;
      at = end;
    } else if (json[at] == '-' || (json[at] >= '0' && json[at] <= '9')) {
      const std::size_t end = std::min(json.find_first_not_of(kNumberBytes, at), json.size());
      const std::string_view token = json.substr(at, end - at);
      if (!is_number(token)) return std::nullopt;
      // Where the program reads any integer, -0 is 0: a rectangle's side, a
      // fullscreen mode, a window property.
      constexpr std::string_view kSignedKeys[] = {
          "\"x\"",      "\"y\"",        "\"width\"", "\"height\"",      "\"fullscreen_mode\"",
          "\"title\"",  "\"instance\"", "\"class\"", "\"window_role\"", "\"transient_for\"",
          "\"machine\""};
      const bool side =
          after_key && std::ranges::find(kSignedKeys, last_string) != std::end(kSignedKeys);
      if (token == "-0") {
        out.append(side ? "0" : "0.5");
      } else {
        out.append(is_unsigned_integer(token) || is_negative_integer(token) ? token : "0.5");
      }
      after_key = false;
      at = end;
    } else {
      if (json[at] == ':')
        after_key = true;
      else if (json[at] != ' ' && json[at] != '\t' && json[at] != '\n' && json[at] != '\r')
        after_key = false;
      out += json[at++];
    }
  }
  return out;
}

/// The code unit of the four hexadecimal digits at `at` in `text`.
std::optional<char32_t> code_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t unit = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, unit, 16);
  if (error != std::errc() || end != text.data() + at + 4) return std::nullopt;
  return unit;
}

/// The bytes that the content of a JSON string stands for, its escapes read;
/// nothing when it holds a control character, an escape that JSON does not
/// know, or a surrogate that is not half of a pair: the DOM parser is left
/// to refuse those (or read them) as before.
std::optional<std::string> unescaped(std::string_view content) {
  std::string bytes;
  for (std::size_t at = 0; at < content.size(); ++at) {
    const char c = content[at];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++at == content.size()) return std::nullopt;
    switch (content[at]) {
      case '"':
      case '\\':
      case '/': bytes += content[at]; break;
      case 'b': bytes += '\b'; break;
      case 'f': bytes += '\f'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case 'u': {
        std::optional<char32_t> code = code_unit(content, at + 1);
        if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;
        at += 4;
        if (*code >= 0xD800 && *code <= 0xDBFF) {
          const bool escape_follows = content.substr(at + 1, 2) == "\\u";
          const std::optional<char32_t> low =
              escape_follows ? code_unit(content, at + 3) : std::nullopt;
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          at += 6;
        }
        append_utf8(bytes, *code);
        break;
      }
      default: return std::nullopt;
    }
  }
  return bytes;
}

/// `json` with each key that holds an escape or a byte beyond ASCII written
/// as described at key_bytes. Keys are compared by their bytes, as the
/// program compares them; replacing ill-formed UTF-8 alone would make two
/// keys that differ only there the same key to the DOM.
std::string with_keys_as_bytes(std::string_view json) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t at = 0; at < json.size();) {
    if (json[at] != '"') {
      out += json[at++];
      continue;
    }
    std::size_t end = at + 1;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    if (end >= json.size()) {
      out.append(json.substr(at));
      break;
    }
    const std::string_view content = json.substr(at + 1, end - at - 1);
    const std::size_t next = json.find_first_not_of(" \t\n\r", end + 1);
    const bool key = next != std::string_view::npos && json[next] == ':';
    const bool plain = std::all_of(content.begin(), content.end(), [](char c) {
      return c >= 0x20 && c != '\\' && static_cast<unsigned char>(c) < 0x80;
    });
    const std::optional<std::string> bytes = key && !plain ? unescaped(content) : std::nullopt;
    if (bytes) {
      out += "\"\\u0000";
      for (const char byte : *bytes) {
        out += kDigits[static_cast<unsigned char>(byte) >> 4];
        out += kDigits[static_cast<unsigned char>(byte) & 0xF];
      }
      out += '"';
    } else {
      out.append(json.substr(at, end + 1 - at));
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> dom_readable(std::string_view json) {
  return with_plain_numbers(decode_utf8_lossy(with_keys_as_bytes(json)));
}

std::string key_bytes(std::string_view key) {
  const bool written_as_bytes =
      key.starts_with('\0') && key.size() % 2 == 1 &&
      key.find_first_not_of("0123456789abcdef", 1) == std::string_view::npos;
  if (!written_as_bytes) return std::string(key);
  std::string bytes;
  for (std::size_t at = 1; at < key.size(); at += 2) {
    unsigned value = 0;
    std::from_chars(key.data() + at, key.data() + at + 2, value, 16);
    bytes += static_cast<char>(value);
  }
  return bytes;
}

}  // namespace brantwell::fuzzing
