// key_table.hpp: key tables, the keys of a JSON object kind, matched against a padded
// payload's tokens in a few masked word loads.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace brantwell {

/// The longest name a `KeyTable` holds.
inline constexpr std::size_t kMaxKeyLength = 21;

/// A name as it stands in a compact JSON payload, quoted and followed by the
/// colon of a key, in a zero-filled buffer of three words: a key or string in
/// the payload is compared with it in one to three masked loads, without
/// finding first where the payload's string ends.
struct PaddedName {
  static constexpr std::size_t kBytes = 24;

  constexpr PaddedName() = default;
  consteval PaddedName(std::string_view name) : size(name.size()) {
    if (name.size() > kMaxKeyLength) {
      throw "name too long for a key table";  // rejected at compile time
    }
    const auto put = [&](std::size_t at, char c) {
      words[at / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << (at % 8 * 8);
    };
    put(0, '"');
    for (std::size_t i = 0; i < name.size(); ++i) {
      put(i + 1, name[i]);
    }
    put(name.size() + 1, '"');
    put(name.size() + 2, ':');
  }

  /// True when the string token at `quote` is this name. A match of the two
  /// quotes and the bytes between is exact: the first quote after the name's
  /// bytes, none of which is a backslash, ends the string. `quote` must have
  /// `kBytes` readable bytes, as a token inside a padded JSON payload has.
  [[gnu::always_inline]] bool is_string_at(const char* quote) const {
    return matches(quote, size + 2);
  }

  /// True when the key at `quote` is this name and is followed at once by
  /// its colon, which is then the next token.
  [[gnu::always_inline]] bool is_key_at(const char* quote) const {
    return matches(quote, size + 3);
  }

  /// The quoted name and colon as three little-endian words, zero-filled.
  std::array<std::uint64_t, 3> words{};
  std::size_t size = 0;

 private:
  // Compares the first `count` bytes at `text` with those of `words`. Always
  // inlined, as is what calls it, so that a key test in the node reader is
  // inline code that keeps the reader's state in registers, not a call.
  [[gnu::always_inline]] bool matches(const char* text, std::size_t count) const {
    // Separate loads: copying the text as one block would go through the
    // stack and stall the loads that read it back.
    std::uint64_t first = 0;
    std::memcpy(&first, text, 8);
    const auto& mask = kMasks[count];
    const std::uint64_t difference = (first ^ words[0]) & mask[0];
    if (count <= 8) {
      return difference == 0;
    }
    std::uint64_t second = 0;
    std::memcpy(&second, text + 8, 8);
    const std::uint64_t differences = difference | ((second ^ words[1]) & mask[1]);
    if (count <= 16) {
      return differences == 0;
    }
    std::uint64_t third = 0;
    std::memcpy(&third, text + 16, 8);
    return (differences | ((third ^ words[2]) & mask[2])) == 0;
  }

  // kMasks[n] keeps the first n bytes of three little-endian words.
  static constexpr auto kMasks = [] {
    std::array<std::array<std::uint64_t, 3>, kBytes + 1> masks{};
    for (std::size_t n = 0; n <= kBytes; ++n) {
      for (std::size_t byte = 0; byte < n; ++byte) {
        masks[n][byte / 8] |= std::uint64_t{0xFF} << (byte % 8 * 8);
      }
    }
    return masks;
  }();
  static_assert(std::endian::native == std::endian::little);
};

/// The keys one kind of JSON object may hold, or the texts a string may take,
/// looked up by an open-addressing hash table built at compile time. Index i
/// of a key is its position in the list and its bit in a mask. Listing the
/// keys in the order the payload's writer writes them lets the reader guess
/// each next key with `is`, without finding the key's end or hashing it.
template <std::size_t N>
class KeyTable {
  static_assert(N <= 64, "the keys of an object are tracked in a 64-bit mask");

 public:
  /// `required` names the keys that must be present, in the order in which
  /// a missing one is reported.
  consteval KeyTable(const std::array<std::string_view, N>& names,
                     std::initializer_list<std::string_view> required = {})
      : names_(names) {
    for (std::size_t index = 0; index < N; ++index) {
      padded_[index] = PaddedName(names[index]);
    }
    slots_.fill(kEmpty);
    for (std::size_t index = 0; index < N; ++index) {
      std::size_t slot = hash(names_[index].data(), names_[index].size());
      while (slots_[slot] != kEmpty) {
        slot = (slot + 1) % kSlots;
      }
      slots_[slot] = static_cast<std::int8_t>(index);
    }
    for (const std::string_view name : required) {
      const int index = find(name);
      if (index < 0) {
        throw "a required key is missing from the list";  // rejected at compile time
      }
      required_[required_count_++] = static_cast<std::int8_t>(index);
      required_mask_ |= std::uint64_t{1} << index;
    }
  }

  /// The index of `key`, or -1 when the object does not know it.
  constexpr int find(std::string_view key) const {
    for (std::size_t slot = hash(key.data(), key.size());; slot = (slot + 1) % kSlots) {
      const int index = slots_[slot];
      if (index == kEmpty || names_[index] == key) {
        return index;
      }
    }
  }

  /// Like `find`, for the `size` bytes of text of a string token in a
  /// padded JSON payload, which starts just after the token's quote.
  int find_padded(const char* text, std::size_t size) const {
    if (size > kMaxKeyLength) {
      return kEmpty;
    }
    for (std::size_t slot = hash(text, size);; slot = (slot + 1) % kSlots) {
      const int index = slots_[slot];
      if (index == kEmpty || padded_[index].is_string_at(text - 1)) {
        return index;
      }
    }
  }

  /// The index of the string token at `quote` among the names, tried one
  /// after the other; -1 when it is none of them (or has escapes). For the
  /// short lists of values of an enumeration.
  int find_string_at(const char* quote) const {
    // Unrolled, so that each comparison is with constants.
    return [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
      int found = kEmpty;
      ((padded_[I].is_string_at(quote) && (found = static_cast<int>(I), true)) || ...);
      return found;
    }
    (std::make_index_sequence<N>{});
  }

  /// True when the key at `quote` in a padded JSON payload is the one at
  /// `index` and its colon follows at once; a quick test of a likely key.
  bool is_key_at(std::size_t index, const char* quote) const {
    return index < N && padded_[index].is_key_at(quote);
  }

  /// The quoted form of the key at `index`.
  constexpr const PaddedName& padded(std::size_t index) const { return padded_[index]; }
  /// The key at `index`.
  constexpr std::string_view name(std::size_t index) const { return names_[index]; }
  /// All keys, in list order.
  constexpr const std::array<std::string_view, N>& names() const { return names_; }
  /// The bits of the required keys.
  constexpr std::uint64_t required_mask() const { return required_mask_; }
  /// The first required key, in reporting order, whose bit `seen` lacks;
  /// only when some is missing.
  constexpr std::string_view first_missing(std::uint64_t seen) const {
    for (std::size_t i = 0; i < required_count_; ++i) {
      if ((seen & (std::uint64_t{1} << required_[i])) == 0) {
        return names_[static_cast<std::size_t>(required_[i])];
      }
    }
    return {};
  }

 private:
  static constexpr std::size_t kSlots = 128;
  static constexpr std::int8_t kEmpty = -1;
  static_assert(N < kSlots / 2, "keep the table sparse so that lookups stay short");

  static constexpr std::size_t hash(const char* key, std::size_t size) {
    if (size == 0) {
      return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
    return (size * 31 + byte(0) * 7 + byte(size / 2) * 3 + byte(size - 1)) % kSlots;
  }

  std::array<std::string_view, N> names_;
  std::array<PaddedName, N> padded_{};
  std::array<std::int8_t, kSlots> slots_{};
  std::array<std::int8_t, N> required_{};
  std::size_t required_count_ = 0;
  std::uint64_t required_mask_ = 0;
};

}  // namespace brantwell
