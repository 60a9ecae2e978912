// strict_reader.hpp: a reader of one JSON payload, token by token over its structural index,
// that checks the grammar on the way and describes the first fault with its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_text.hpp"
#include "json/key_table.hpp"
#include "supervision/failure.hpp"

namespace brantwell {

/// The deepest nesting of objects and arrays a payload may have; deeper ones
/// fail before the recursive reading could exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 1024;

/// An integer of a payload: its magnitude, up to 64 bits, and its sign; -0
/// counts as 0.
struct JsonInteger {
  std::uint64_t magnitude = 0;
  bool negative = false;

  /// The integer in decimal, as JSON writes it.
  std::string text() const { return (negative ? "-" : "") + std::to_string(magnitude); }
};

/// "one of `a`, `b`, `c`", for the description of a fault.
std::string one_of(std::span<const std::string_view> names);

/// Reads one JSON payload token by token, given the offsets of its tokens
/// (see StructuralIndex), and checks the JSON grammar on the way: the
/// structure, every number, literal and string escape, also under the keys
/// nobody reads. Each step consumes the value at the cursor, or returns false
/// after recording the first fault; `failure()` then describes it with its
/// line and column. Values are read in place: only strings with escapes are
/// unescaped, and only where their text is kept.
class StrictReader {
 public:
  /// What `object` does with keys missing from its table: skip them (each
  /// at most once), skip them even when repeated, or reject them; or, for
  /// `next_field` only, hand them (each at most once) to the caller.
  enum class UnknownKeys { Skip, SkipRepeated, Reject, Return };

  /// `payload` must have `PaddedName::kBytes` readable bytes past its end,
  /// as a padded payload has. `offsets` must be followed by two more offsets
  /// of the first token, as StructuralIndex leaves them: the walk then needs
  /// no bounds check, since when it runs past the last token it meets the
  /// root object's '{', which no place after a value or key accepts for long,
  /// and the fault is reported as the end of the payload. `unknown_keys` is
  /// scratch space kept by the caller so that it is reused from payload to
  /// payload. `utf8` tells whether the whole payload is valid UTF-8; when it
  /// is not, the text kept from strings has each ill-formed sequence
  /// replaced by U+FFFD.
  StrictReader(std::string_view payload, std::span<const std::uint32_t> offsets,
               std::vector<std::string>& unknown_keys, bool utf8);

  /// Reads the root object with `read_object` (called as `bool()`, with the
  /// cursor on the object) and insists that nothing follows it.
  template <class ReadObject>
  bool document(ReadObject&& read_object);

  /// Records the fault that simdjson's first stage found in the payload.
  bool fail_index(int error);

  /// The recorded fault: its description, " at line ", the line, " column ",
  /// the column (in bytes), both counted from 1.
  Failure failure() const;

  /// Where the reading of one object stands, from `open_object` on.
  struct ObjectState {
    std::uint64_t seen = 0;                     // the bits of the keys read so far
    std::size_t guess = 0;                      // the index after the previous key's
    std::size_t unknown_base = kNoUnknownKeys;  // this object's first key in the scratch list
    bool first = true;
  };
  /// What `next_field` returns when it has no key: the object is complete...
  static constexpr int kEnd = -1;
  /// ...or a fault has been recorded...
  static constexpr int kFault = -2;
  /// ...or, with UnknownKeys::Return, the key is none of the table's: its
  /// text is `other_key()`, and the cursor is on its value.
  static constexpr int kOther = -3;

  /// Opens the object at the cursor, at nesting depth `depth`.
  bool open_object(std::size_t depth);
  /// Moves to the next key of `keys` in the object opened last at depth
  /// `depth` and returns its index, with the cursor on its value; keys
  /// outside `keys` are skipped or rejected on the way. `kEnd` once the
  /// object has closed with every required key, `kFault` after a fault; a key
  /// given twice is one.
  template <std::size_t N>
  int next_field(std::size_t depth, const KeyTable<N>& keys, UnknownKeys unknown,
                 ObjectState& state);

  /// Closes the object at the cursor's '}', read up to there with `state`;
  /// false, the fault recorded, when a required key of `keys` is missing.
  template <std::size_t N>
  bool close_object(const KeyTable<N>& keys, const ObjectState& state);

  /// Reads the keys of `keys` that open the object, in the table's order
  /// and each at most once, as a writer with a fixed key order writes them:
  /// for each, a comma (but before the first key), the key and its colon must
  /// stand at the cursor exactly so, in compact JSON, and then
  /// `on_field(std::integral_constant<int, I>)` reads the value of key I. Keys that are absent are
  /// passed over; the first thing out of this order is left, with `state` up to date, to
  /// `next_field`. False after a fault of `on_field`.
  template <std::size_t N, class OnField>
  bool fields_in_order(const KeyTable<N>& keys, ObjectState& state, OnField&& on_field);

  /// Reads an object at nesting depth `depth` with `next_field`, calling
  /// `on_field(int key_index)` with the cursor on the value of each key.
  template <std::size_t N, class OnField>
  bool object(std::size_t depth, const KeyTable<N>& keys, UnknownKeys unknown, OnField&& on_field);

  /// Reads an array at nesting depth `depth`, calling `on_element()` with the
  /// cursor on each element.
  template <class OnElement>
  bool array(std::size_t depth, OnElement&& on_element);

  /// Validates the value at depth `depth`, whatever it is, and passes over it.
  bool skip(std::size_t depth) {
    switch (peek()) {
      case '"': return string(nullptr);
      case '[':
        // Empty lists are common (marks, swallows) and need no walk.
        if (begin_[token_[1]] == ']' && depth <= kMaxJsonDepth) {
          token_ += 2;
          return true;
        }
        return skip_container(depth);
      case '{': return skip_container(depth);
      default: return scalar();
    }
  }

  /// True, and the value passed over, when the value is null.
  bool null();
  /// Reads an unsigned 64-bit integer.
  bool unsigned_integer(std::uint64_t& out);
  /// Reads a signed 64-bit integer.
  bool signed_integer(std::int64_t& out);
  /// Reads an integer whose magnitude fits 64 bits, of either sign;
  /// `expected` names what was wanted in the description of a fault.
  [[gnu::always_inline]] bool integer(std::string_view expected, JsonInteger& out) {
    const char* first = here();
    const bool negative = *first == '-';
    if (first + negative >= end_ ||
        read_unsigned(first + negative, end_, out.magnitude) == nullptr) {
      return fail_unexpected(expected, true);
    }
    out.negative = negative && out.magnitude != 0;
    ++token_;
    return true;
  }
  /// Reads a boolean.
  bool boolean(bool& out);
  /// Validates a number of any kind.
  bool number();
  /// Validates a string and, when `out` is given, stores its text there,
  /// as valid UTF-8.
  bool string(std::string* out);
  /// Reads a string that is expected to be one of `names`, matched exactly:
  /// `index` is its position, or N for any other string, whose text `other`
  /// then holds (unescaped, valid until the next read).
  template <std::size_t N>
  bool variant(const KeyTable<N>& names, std::size_t& index, std::string_view& other);

  /// The key that `next_field` returned kOther for; valid until the next read.
  std::string_view other_key() const { return other_key_; }

  /// The first byte of the token at the cursor.
  char peek() const { return begin_[*token_]; }

 private:
  using Variants = std::span<const std::string_view>;

  // Where the token at the cursor starts; past the last token, the root's '{'.
  const char* here() const { return begin_ + *token_; }
  // Where `token` starts; the end of the payload for the end of the tokens.
  // The state is held in pointers, which stores through the records being
  // filled (integers, flags) cannot alias, so it stays in registers.
  const char* start(const std::uint32_t* token) const {
    return token < last_ ? begin_ + *token : end_;
  }
  // The text of the token at the cursor, without the white space after it.
  std::string_view token() const {
    const char* first = start(token_);
    return trim_json_space({first, static_cast<std::size_t>(start(token_ + 1) - first)});
  }
  // The text between the quotes of the string token at the cursor; the token
  // after a string starts at most white space after its closing quote.
  std::string_view string_content() const {
    const std::string_view text = token();
    return text.substr(1, text.size() - 2);
  }
  static constexpr std::size_t kNoUnknownKeys = SIZE_MAX;

  // Validates the object or array at the cursor.
  bool skip_container(std::size_t depth);
  // Validates the string, number or literal at the cursor.
  bool scalar();
  // Replaces each ill-formed sequence of `text` by U+FFFD.
  static void make_valid_utf8(std::string& text);
  // Whether `text`, inside the padded payload, holds a backslash.
  static bool has_backslash(std::string_view text);

  // The faults: each records the first one found and gives false. Marked
  // cold, so that the compiler keeps the paths to them out of the hot code.
  [[gnu::cold]] bool fail(std::string description, const char* at);
  // The value at the cursor is not `expected`; `integer` tells whether an
  // integer would have been of the right kind, only not that one.
  [[gnu::cold]] bool fail_unexpected(std::string_view expected, bool integer = false);
  [[gnu::cold]] bool fail_nesting();
  // The rest of `variant`: a string with escapes, one outside `names`, or no string.
  [[gnu::cold]] bool other_variant(Variants names, std::size_t& index, std::string_view& other);
  [[gnu::cold]] bool fail_separator(char expected, std::string_view inside);
  [[gnu::cold]] bool fail_missing(std::string_view key, const char* at);
  [[gnu::cold]] bool fail_key(std::string_view what, std::string_view key, const char* at,
                              Variants expected);
  [[gnu::cold]] bool fail_escape(const char* at);
  bool unknown_key(std::string_view key, std::size_t base, const char* key_at);

  const char* begin_;  // the payload
  const char* end_;
  const std::uint32_t* token_;  // the cursor: the offset of the current token
  const std::uint32_t* last_;   // past the offset of the last token
  std::vector<std::string>& unknown_keys_;
  bool utf8_;              // whether the payload is valid UTF-8
  std::string unescaped_;  // an escaped key or variant, unescaped
  std::string_view other_key_;
  std::string description_;
  std::size_t fault_offset_ = 0;
};

template <class ReadObject>
bool StrictReader::document(ReadObject&& read_object) {
  if (peek() != '{') {
    return fail_unexpected("an object");
  }
  if (!read_object()) {
    return false;
  }
  return token_ == last_ || fail("trailing characters", start(token_));
}

inline bool StrictReader::open_object(std::size_t depth) {
  if (peek() != '{') {
    return fail_unexpected("an object");
  }
  if (depth > kMaxJsonDepth) {
    return fail_nesting();
  }
  ++token_;
  return true;
}

template <std::size_t N>
[[gnu::always_inline]] inline int StrictReader::next_field(std::size_t depth,
                                                           const KeyTable<N>& keys,
                                                           UnknownKeys unknown,
                                                           ObjectState& state) {
  for (;;) {
    // Past the opening brace or the previous value: a key, a comma or the end.
    if (peek() == '}') {
      break;
    }
    if (!state.first) {
      if (peek() != ',') {
        fail_separator('}', "an object");
        return kFault;
      }
      ++token_;
    }
    state.first = false;
    const char* key_at = here();
    std::string_view key;
    int index = -1;
    // Keys come in the order of the table, perhaps without some optional
    // ones, and in compact JSON with the colon right after them.
    if (keys.is_key_at(state.guess, key_at)) {
      index = static_cast<int>(state.guess);
      key = keys.name(state.guess);
      token_ += 2;
    } else if (keys.is_key_at(state.guess + 1, key_at)) {
      index = static_cast<int>(state.guess + 1);
      key = keys.name(state.guess + 1);
      token_ += 2;
    } else {
      if (peek() != '"') {
        fail_separator('\0', "an object");
        return kFault;
      }
      ++token_;
      if (peek() != ':') {
        fail_separator(':', "an object");
        return kFault;
      }
      ++token_;
      // The key runs up to its closing quote, the last thing before the colon.
      const char* key_end = start(token_ - 1) - 1;
      while (is_json_space(*key_end)) {
        --key_end;
      }
      key = std::string_view(key_at + 1, static_cast<std::size_t>(key_end - key_at - 1));
      index = keys.find_padded(key.data(), key.size());
      if (index < 0 && has_backslash(key)) {
        unescaped_.clear();
        if (!unescape_json_string(key, &unescaped_)) {
          fail_escape(key_at);
          return kFault;
        }
        key = unescaped_;
        index = keys.find(key);
      }
    }
    if (index >= 0) {
      const std::uint64_t bit = std::uint64_t{1} << index;
      if ((state.seen & bit) != 0) {
        fail_key("duplicate field", key, key_at, {});
        return kFault;
      }
      state.seen |= bit;
      state.guess = static_cast<std::size_t>(index) + 1;
      return index;
    }
    if (unknown == UnknownKeys::Reject) {
      fail_key("unknown field", key, key_at, keys.names());
      return kFault;
    }
    if (unknown == UnknownKeys::Skip || unknown == UnknownKeys::Return) {
      if (state.unknown_base == kNoUnknownKeys) {
        state.unknown_base = unknown_keys_.size();
      }
      if (!unknown_key(key, state.unknown_base, key_at)) {
        return kFault;
      }
    }
    if (unknown == UnknownKeys::Return) {
      other_key_ = key;
      return kOther;
    }
    if (!skip(depth + 1)) {
      return kFault;
    }
  }
  return close_object(keys, state) ? kEnd : kFault;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool StrictReader::close_object(const KeyTable<N>& keys,
                                                              const ObjectState& state) {
  const char* close = start(token_);
  ++token_;
  if (state.unknown_base != kNoUnknownKeys) {
    unknown_keys_.resize(state.unknown_base);
  }
  if ((keys.required_mask() & ~state.seen) != 0) {
    return fail_missing(keys.first_missing(state.seen), close);
  }
  return true;
}

template <std::size_t N, class OnField>
[[gnu::always_inline]] inline bool StrictReader::fields_in_order(const KeyTable<N>& keys,
                                                                 ObjectState& state,
                                                                 OnField&& on_field) {
  // One step per key, unrolled, so that every comparison is with constants.
  const auto step = [&](const PaddedName& name, std::size_t index) __attribute__((always_inline)) {
    const std::uint32_t* at = token_;
    if (!state.first) {
      if (begin_[*at] != ',') {
        return false;
      }
      ++at;  // past the last token this names the root's '{', which is no key
    }
    if (!name.is_key_at(begin_ + *at)) {
      return false;
    }
    token_ = at + 2;
    state.first = false;
    state.seen |= std::uint64_t{1} << index;
    state.guess = index + 1;
    return true;
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    bool ok = true;
    ((ok = ok && (!step(keys.padded(I), I) || on_field(std::integral_constant<int, I>{}))), ...);
    return ok;
  }
  (std::make_index_sequence<N>{});
}

template <std::size_t N, class OnField>
[[gnu::always_inline]] inline bool StrictReader::object(std::size_t depth, const KeyTable<N>& keys,
                                                        UnknownKeys unknown, OnField&& on_field) {
  if (!open_object(depth)) {
    return false;
  }
  ObjectState state;
  if (!fields_in_order(keys, state, on_field)) {
    return false;
  }
  // Most objects end right after their keys in order.
  if (peek() == '}') {
    return close_object(keys, state);
  }
  for (;;) {
    const int key = next_field(depth, keys, unknown, state);
    if (key < 0) {
      return key == kEnd;
    }
    if (!on_field(key)) {
      return false;
    }
  }
}

template <class OnElement>
bool StrictReader::array(std::size_t depth, OnElement&& on_element) {
  if (peek() != '[') {
    return fail_unexpected("an array");
  }
  if (depth > kMaxJsonDepth) {
    return fail_nesting();
  }
  ++token_;
  if (peek() != ']') {
    for (;;) {
      if (!on_element()) {
        return false;
      }
      if (peek() == ',') {
        ++token_;
        continue;
      }
      if (peek() == ']') {
        break;
      }
      return fail_separator(']', "an array");
    }
  }
  ++token_;
  return true;
}

inline bool StrictReader::has_backslash(std::string_view text) {
  // A word at a time; the payload's padding makes reading past its end safe.
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t x = word ^ 0x5C5C5C5C5C5C5C5C;  // a backslash becomes zero
    // The top bit of the lowest zero byte is set, and only bytes above a
    // zero byte can be set wrongly, so any bit says there is one.
    std::uint64_t zeros = (x - 0x0101010101010101) & ~x & 0x8080808080808080;
    if (text.size() - at < 8) {
      zeros &= (std::uint64_t{1} << ((text.size() - at) * 8)) - 1;
    }
    if (zeros != 0) {
      return true;
    }
  }
  return false;
}

inline bool StrictReader::null() {
  if (peek() != 'n' || !is_literal(here(), end_, "null")) {
    return false;
  }
  ++token_;
  return true;
}

[[gnu::always_inline]] inline bool StrictReader::unsigned_integer(std::uint64_t& out) {
  if (read_unsigned(here(), end_, out) == nullptr) {
    return fail_unexpected("an unsigned 64-bit integer", true);
  }
  ++token_;
  return true;
}

[[gnu::always_inline]] inline bool StrictReader::signed_integer(std::int64_t& out) {
  if (read_signed(here(), end_, out) == nullptr) {
    return fail_unexpected("a signed 64-bit integer", true);
  }
  ++token_;
  return true;
}

inline bool StrictReader::boolean(bool& out) {
  out = peek() == 't' && is_literal(here(), end_, "true");
  if (!out && !(peek() == 'f' && is_literal(here(), end_, "false"))) {
    return fail_unexpected("a boolean");
  }
  ++token_;
  return true;
}

inline bool StrictReader::string(std::string* out) {
  if (peek() != '"') {
    return fail_unexpected("a string");
  }
  if (out == nullptr) {
    // Only the escapes need checking, and what lies between the string's
    // closing quote and the next token holds no backslash either.
    const char* first = here() + 1;
    if (has_backslash({first, static_cast<std::size_t>(start(token_ + 1) - first)}) &&
        !unescape_json_string(string_content(), nullptr)) {
      return fail_escape(start(token_));
    }
    ++token_;
    return true;
  }
  const std::string_view content = string_content();
  if (!has_backslash(content)) {
    // The first stage has already checked control characters.
    out->assign(content);
  } else {
    out->clear();
    if (!unescape_json_string(content, out)) {
      return fail_escape(start(token_));
    }
  }
  if (!utf8_) {
    // Raw bytes from X properties; escapes never yield ill-formed text,
    // nor a continuation byte that could join a raw byte before them.
    make_valid_utf8(*out);
  }
  ++token_;
  return true;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool StrictReader::variant(const KeyTable<N>& names,
                                                         std::size_t& index,
                                                         std::string_view& other) {
  // Most strings are one of the names, written plainly.
  if (peek() == '"') {
    const int found = names.find_string_at(here());
    if (found >= 0) [[likely]] {
      index = static_cast<std::size_t>(found);
      ++token_;
      return true;
    }
  }
  return other_variant(names.names(), index, other);
}

}  // namespace brantwell
