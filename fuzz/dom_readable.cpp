#include "dom_readable.hpp"

#include <algorithm>
#include <cstddef>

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
      const bool side = after_key && (last_string == "\"x\"" || last_string == "\"y\"" ||
                                      last_string == "\"width\"" || last_string == "\"height\"");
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

}  // namespace

std::optional<std::string> dom_readable(std::string_view json) {
  return with_plain_numbers(decode_utf8_lossy(json));
}

}  // namespace brantwell::fuzzing
