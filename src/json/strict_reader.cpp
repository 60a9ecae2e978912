// strict_reader.cpp: the strict reader's slower paths and its descriptions of faults.
#include "json/strict_reader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <utility>

#include "text/utf8.hpp"

namespace brantwell {

namespace {

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Describes the value whose text is `text` when something `expected` was
// wanted; an integer is a value out of range where `integer` says integers fit.
std::string describe_unexpected(std::string_view text, std::string_view expected, bool integer) {
  const std::string wanted = std::string(", expected ").append(expected);
  // An empty text gets a first byte that matches no case below and ends as "expected value".
  const char first = text.empty() ? '\0' : text.front();
  if (first == '{') {
    return "invalid type: object" + wanted;
  }
  if (first == '[') {
    return "invalid type: array" + wanted;
  }
  if (first == '"') {
    return "invalid type: string" + wanted;
  }
  if (text == "true" || text == "false") {
    return "invalid type: boolean `" + std::string(text) + "`" + wanted;
  }
  if (text == "null") {
    return "invalid type: null" + wanted;
  }
  // The well-formed literals have been dealt with above, so what is left here is a misspelling
  // such as `tru`.
  if (first == 't' || first == 'f' || first == 'n') {
    return "invalid literal `" + std::string(text) + "`";
  }
  if (!starts_number(first)) {
    return "expected value";
  }
  switch (number_shape(text)) {
    case NumberShape::Invalid: return "invalid number";
    case NumberShape::Fraction:
      return "invalid type: floating point `" + std::string(text) + "`" + wanted;
    case NumberShape::Unsigned:
    case NumberShape::Negative: break;
  }
  // Only a well-formed integer gets here. With `integer` set, -1 read as unsigned gives "invalid
  // value"; without it, 5 read as a boolean gives "invalid type".
  return (integer ? "invalid value: integer `" : "invalid type: integer `") + std::string(text) +
         "`" + wanted;
}

}  // namespace

std::string one_of(std::span<const std::string_view> names) {
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text.append(i == 0 ? "`" : ", `").append(names[i]).append("`");
  }
  return text;
}

// The reader keeps pointers into the payload and the offsets and a reference to `unknown_keys`, so
// all three must outlive it.
StrictReader::StrictReader(std::string_view payload, std::span<const std::uint32_t> offsets,
                           std::vector<std::string>& unknown_keys, bool utf8)
    : begin_(payload.data()),
      end_(payload.data() + payload.size()),
      token_(offsets.data()),
      last_(offsets.data() + offsets.size()),
      unknown_keys_(unknown_keys),
      utf8_(utf8) {}

void StrictReader::make_valid_utf8(std::string& text) {
  if (!is_valid_utf8(text)) {
    text = decode_utf8_lossy(text);
  }
}

bool StrictReader::fail_index(int error) {
  const std::string_view payload(begin_, static_cast<std::size_t>(end_ - begin_));
  switch (error) {
    case simdjson::EMPTY: return fail("EOF while parsing a value", end_);
    case simdjson::UNESCAPED_CHARS:
      // The error code carries no position, so the payload is searched again for the byte; should
      // none be found, the fault is placed at the payload's end.
      return fail("control character in string", begin_ + first_control_in_string(payload));
    case simdjson::UNCLOSED_STRING: return fail("EOF while parsing a string", end_);
    // Not simdjson's own texts, which differ from one version to the next.
    case simdjson::CAPACITY: return fail("payload too large to index", begin_);
    default: return fail("indexing failed with simdjson error " + std::to_string(error), begin_);
  }
}

// Line and column are worked out only here, from the offset that `fail` stored, so the payload
// must still be readable.
Failure StrictReader::failure() const {
  const TextPosition position =
      position_at({begin_, static_cast<std::size_t>(end_ - begin_)}, fault_offset_);
  return Failure(description_ + " at line " + std::to_string(position.line) + " column " +
                 std::to_string(position.column));
}

// Recursion runs from `skip` through here and back with `depth + 1`; `array` and `open_object`
// refuse depths above kMaxJsonDepth, which bounds the stack used.
bool StrictReader::skip_container(std::size_t depth) {
  if (peek() == '[') {
    return array(depth, [&] { return skip(depth + 1); });
  }
  static constexpr KeyTable<0> kNoKeys({});
  if (!open_object(depth)) {
    return false;
  }
  // SkipRepeated lets `{"a":1,"a":2}` pass and leaves the scratch list of unknown keys untouched.
  // With no key in the table, next_field can return only kEnd or kFault.
  ObjectState state;
  // Every key is outside the table: next_field skips them all.
  return next_field(depth, kNoKeys, UnknownKeys::SkipRepeated, state) == kEnd;
}

bool StrictReader::scalar() {
  const char* first = start(token_);
  switch (peek()) {
    case '"': return string(nullptr);
    case 't':
    case 'f':
    case 'n':
      if (!is_literal(first, end_, "true") && !is_literal(first, end_, "false") &&
          !is_literal(first, end_, "null")) {
        return fail("invalid literal `" + std::string(token()) + "`", first);
      }
      ++token_;
      return true;
    default:
      if (number_end(first, end_) == nullptr) {
        // A structural character also lands here: in `[1,]` the element after the comma is `]`,
        // which gives "expected value", while `01` gives "invalid number".
        return fail(starts_number(*first) ? "invalid number" : "expected value", first);
      }
      ++token_;
      return true;
  }
}

bool StrictReader::other_variant(Variants names, std::size_t& index, std::string_view& other) {
  if (peek() != '"') {
    return fail_unexpected(one_of(names));
  }
  other = string_content();
  // The table's size stands for "none of the names". Plain text keeps it, as `variant` has already
  // compared the token with every name.
  index = names.size();
  if (has_backslash(other)) {
    // Escaped, the text may still be one of the names.
    unescaped_.clear();
    if (!unescape_json_string(other, &unescaped_)) {
      return fail_escape(here());
    }
    other = unescaped_;
    index = static_cast<std::size_t>(std::find(names.begin(), names.end(), other) - names.begin());
  }
  ++token_;
  return true;
}

bool StrictReader::number() {
  // Past the last token `peek` sees the root's `{`, so this test also catches the end of the
  // payload, which fail_unexpected then reports.
  if (!starts_number(peek())) {
    return fail_unexpected("a number");
  }
  if (number_end(start(token_), end_) == nullptr) {
    return fail("invalid number", start(token_));
  }
  ++token_;
  return true;
}

// Returns false in every case, so that callers can return its result directly. A second call would
// overwrite the first fault, so each caller must stop as soon as a step gives false.
bool StrictReader::fail(std::string description, const char* at) {
  // A description may quote a key or string of a payload that is not UTF-8.
  make_valid_utf8(description);
  description_ = std::move(description);
  fault_offset_ = static_cast<std::size_t>(at - begin_);
  return false;
}

bool StrictReader::fail_unexpected(std::string_view expected, bool integer) {
  // This must come before `token()` is described: past the last token its text is empty and would
  // be reported as "expected value".
  if (token_ >= last_) {
    return fail("EOF while parsing a value", end_);
  }
  return fail(describe_unexpected(token(), expected, integer), start(token_));
}

bool StrictReader::fail_nesting() {
  return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", start(token_));
}

// `expected` selects the message: a closing bracket means that a comma would have done as well,
// and next_field passes a null character where a key should start. In `{"a":1 "b":2}` the fault is
// placed at `"b"`.
bool StrictReader::fail_separator(char expected, std::string_view inside) {
  if (token_ >= last_) {
    return fail("EOF while parsing " + std::string(inside), start(token_));
  }
  switch (expected) {
    case ':': return fail("expected `:`", start(token_));
    case '}': return fail("expected `,` or `}`", start(token_));
    case ']': return fail("expected `,` or `]`", start(token_));
    default: return fail("key must be a string", start(token_));
  }
}

bool StrictReader::fail_missing(std::string_view key, const char* at) {
  return fail("missing field `" + std::string(key) + "`", at);
}

bool StrictReader::fail_key(std::string_view what, std::string_view key, const char* at,
                            Variants expected) {
  std::string description = std::string(what) + " `" + std::string(key) + "`";
  // Duplicate fields come with an empty list, for which one_of would leave a bare "one of ".
  if (!expected.empty()) {
    description += ", expected " + one_of(expected);
  }
  return fail(std::move(description), at);
}

bool StrictReader::fail_escape(const char* at) { return fail("invalid escape in string", at); }

bool StrictReader::unknown_key(std::string_view key, std::size_t base, const char* key_at) {
  // The scratch list is shared by nested objects: keys below `base` belong to enclosing ones and
  // are not compared, so an inner object may repeat an outer key. close_object cuts the list back
  // to `base`.
  for (std::size_t i = base; i < unknown_keys_.size(); ++i) {
    if (unknown_keys_[i] == key) {
      return fail_key("duplicate field", key, key_at, {});
    }
  }
  // The list stores a copy, because `key` may be a view of `unescaped_`, which the next escaped
  // key replaces.
  unknown_keys_.emplace_back(key);
  return true;
}

}  // namespace brantwell
