#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brantwell {

/// The command text that splits a container side by side.
inline constexpr std::string_view kSplitHorizontal = "split h";
/// The command text that splits a container one above the other.
inline constexpr std::string_view kSplitVertical = "split v";

/// Which of the two splits a command asks for.
enum class SplitDirection : std::uint8_t { Horizontal, Vertical };

/// The command text of `direction`: "split h" or "split v".
constexpr std::string_view split_text(SplitDirection direction) {
  return direction == SplitDirection::Horizontal ? kSplitHorizontal : kSplitVertical;
}

/// One window-manager command: split the container with identity
/// `container_id`, wherever the focus is by the time the window manager reads
/// the command.
struct Command {
  std::uint64_t container_id = 0;
  SplitDirection direction = SplitDirection::Horizontal;

  bool operator==(const Command&) const = default;
};

/// The RUN_COMMAND payload of a command, `[con_id=N] split h` or
/// `[con_id=N] split v`, made in place without allocating.
class CommandText {
 public:
  explicit CommandText(const Command& command);

  /// The text; valid as long as this object.
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  static constexpr std::string_view kCriteriaStart = "[con_id=";
  static constexpr std::string_view kCriteriaEnd = "] ";
  /// The longest text: the largest identity has 20 decimal digits.
  static constexpr std::size_t kCapacity =
      kCriteriaStart.size() + 20 + kCriteriaEnd.size() + kSplitHorizontal.size();

  std::array<char, kCapacity> bytes_;
  std::size_t size_;
};

}  // namespace brantwell
