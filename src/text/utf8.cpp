// utf8.cpp: the UTF-8 decoder and encoder, and the Unicode white-space property.
#include "text/utf8.hpp"

namespace brantwell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// What one step of decoding finds at the start of a text.
struct Scan {
  char32_t value;
  std::size_t length;
  bool valid;
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Reads one sequence from the start of non-empty `text`. For an ill-formed
/// sequence `length` is its maximal subpart: the bytes that still begin a
/// well-formed sequence, at least 1.
Scan scan(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length;
  char32_t value;
  // The range the second byte must fall into; it is narrower than 80..BF after
  // E0 (overlongs), ED (surrogates), F0 (overlongs) and F4 (above U+10FFFF).
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size()) return {kReplacement, i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool in_range =
        i == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
    if (!in_range) return {kReplacement, i, false};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length, true};
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Scan step = scan(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Scan step = scan(bytes);
    if (step.valid) {
      out.append(bytes.substr(0, step.length));
    } else {
      append_utf8(out, kReplacement);
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

CodePoint decode_code_point(std::string_view text) {
  if (text.empty()) return {0, 0};
  const Scan step = scan(text);
  return {step.value, step.length};
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space_end(std::string_view utf8) {
  while (!utf8.empty()) {
    // Step back to the lead byte of the last code point (at most three
    // continuation bytes precede it in valid text).
    std::size_t start = utf8.size() - 1;
    while (start > 0 && utf8.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(utf8[start]))) {
      --start;
    }
    const Scan last = scan(utf8.substr(start));
    if (!last.valid || start + last.length != utf8.size() || !is_white_space(last.value)) break;
    utf8.remove_suffix(last.length);
  }
  return utf8;
}

std::string_view trim_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    const Scan first = scan(utf8);
    if (!first.valid || !is_white_space(first.value)) break;
    utf8.remove_prefix(first.length);
  }
  return trim_white_space_end(utf8);
}

bool contains_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    const Scan step = scan(utf8);
    if (step.valid && is_white_space(step.value)) return true;
    utf8.remove_prefix(step.length);
  }
  return false;
}

}  // namespace brantwell
