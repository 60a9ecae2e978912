// utf8.hpp: UTF-8: validation, lossy decoding, encoding, reading one code point, and
// Unicode white space and trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brantwell {

/// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates
/// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

/// `bytes` as valid UTF-8: every ill-formed sequence is replaced by one U+FFFD
/// per maximal subpart (the longest prefix of a well-formed sequence, or a
/// single byte when none starts there), as String::from_utf8_lossy and the
/// WHATWG decoder do.
std::string decode_utf8_lossy(std::string_view bytes);

/// Appends the UTF-8 encoding of the code point `c`, which must be a scalar
/// value (at most U+10FFFF, no surrogate), to `out`.
void append_utf8(std::string& out, char32_t c);

/// One code point read from the start of a text.
struct CodePoint {
  char32_t value;
  /// Its length in bytes; 0 only for an empty text.
  std::size_t length;
};

/// Decodes the code point at the start of `text`. An ill-formed start gives
/// U+FFFD with the length of its maximal subpart (at least 1), so that a caller
/// stepping by `length` walks any text; an empty text gives {0, 0}.
CodePoint decode_code_point(std::string_view text);

/// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

/// `utf8` without the White_Space characters at both ends.
std::string_view trim_white_space(std::string_view utf8);

/// `utf8` without the White_Space characters at its end; leading ones stay.
std::string_view trim_white_space_end(std::string_view utf8);

/// True when `utf8` holds at least one White_Space character.
bool contains_white_space(std::string_view utf8);

}  // namespace brantwell
