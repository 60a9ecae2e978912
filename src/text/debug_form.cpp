// debug_form.cpp: escaping a text for its debug form.
#include "text/debug_form.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "text/escaped_code_points.hpp"
#include "text/utf8.hpp"

namespace brantwell {
namespace {

bool is_escaped(char32_t c) {
  // The range after the last one that starts at or below `c`.
  const auto after = std::upper_bound(
      kEscapedCodePoints.begin(), kEscapedCodePoints.end(), c,
      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  // The search relies on ranges that are sorted and do not overlap. When none starts at or below
  // `c`, `after` is begin() and has no predecessor, so that test must come first.
  return after != kEscapedCodePoints.begin() && c <= std::prev(after)->last;
}

void append_unicode_escape(std::string& out, char32_t c) {
  char digits[6];  // U+10FFFF has six hexadecimal digits
  const auto end =
      std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(c), 16).ptr;
  out.append("\\u{");
  out.append(digits, end);
  out.push_back('}');
}

void append_escaped(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const CodePoint point = decode_code_point(text);
    switch (point.value) {
      case '"':
      case '\'':
      case '\\':
        out.push_back('\\');
        out.push_back(static_cast<char>(point.value));
        break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      case 0xFFFD:
        // Also what an ill-formed sequence decodes to; its bytes are not copied.
        out.append("\xEF\xBF\xBD");
        break;
      default:
        if (is_escaped(point.value)) {
          append_unicode_escape(out, point.value);
        } else {
          out.append(text.substr(0, point.length));
        }
    }
    // The length is at least 1 for non-empty text, so the loop ends on ill-formed bytes too.
    text.remove_prefix(point.length);
  }
}

}  // namespace

void append_debug_form(std::string& out, const std::optional<std::string_view>& name) {
  if (!name) {
    out.append("None");
    return;
  }
  out.append("Some(");
  append_quoted(out, *name);
  out.push_back(')');
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

}  // namespace brantwell
