// new_value.hpp: a value of the window manager's that the program does not know yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brantwell {

/// A value that the decoder does not know, in a place where a newer window
/// manager may write new ones: an enumeration's string, an integer outside
/// its range, a key of an object with a fixed set of keys. It is accepted,
/// and reported once a run so that a report shows what the window manager
/// has started to write.
struct NewValue {
  enum class Kind : std::uint8_t { String, Integer, Key };
  Kind kind = Kind::String;
  /// The key whose value it is, or the object whose key it is.
  std::string_view field;
  /// The string's text, the integer in decimal, or the key; at most
  /// `kMaxText` bytes of it.
  std::string text;

  static constexpr std::size_t kMaxText = 64;
  /// How many a run keeps and reports; later ones are accepted unreported.
  static constexpr std::size_t kMaxKept = 64;
};

}  // namespace brantwell
