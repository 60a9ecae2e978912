// command.hpp: Command, the split that the decision chooses, and its RUN_COMMAND text.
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

/// What names the container a command splits. Either criterion comes with
/// `tiling`, so a window that floats before the command runs is not matched.
enum class Aim : std::uint8_t {
  /// sway's container id: sway counts its ids up and never gives one out twice.
  ContainerId,
  /// The X window id: i3's container ids are addresses that a new container
  /// may take over, a floating one among them, which i3 cannot split; a
  /// window criterion only ever matches a container that holds a window.
  WindowId,
};

/// One window-manager command: split the tiled container that `aim` and `id`
/// name, wherever the focus is by the time the window manager reads the
/// command.
struct Command {
  Aim aim = Aim::ContainerId;
  std::uint64_t id = 0;
  SplitDirection direction = SplitDirection::Horizontal;

  bool operator==(const Command&) const = default;
};

/// The RUN_COMMAND payload of a command, `[con_id=N tiling] split h` or
/// `[id=W tiling] split v` and so on, made in place without allocating.
class CommandText {
 public:
  explicit CommandText(const Command& command);

  /// The text; valid as long as this object.
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  static constexpr std::string_view kContainerIdStart = "[con_id=";
  static constexpr std::string_view kWindowIdStart = "[id=";
  static constexpr std::string_view kCriteriaEnd = " tiling] ";
  /// The longest text: the largest identity has 20 decimal digits.
  static constexpr std::size_t kCapacity =
      kContainerIdStart.size() + 20 + kCriteriaEnd.size() + kSplitHorizontal.size();

  std::array<char, kCapacity> bytes_;
  std::size_t size_;
};

}  // namespace brantwell
