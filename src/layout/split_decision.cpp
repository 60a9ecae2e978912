// split_decision.cpp: the split rule.
#include "layout/split_decision.hpp"

namespace brantwell {

SplitDirection split_for(std::int64_t width, std::int64_t height) {
  return width > height ? SplitDirection::Horizontal : SplitDirection::Vertical;
}

SplitDecision decide_split(const Container& event_container, const Placement& placement) {
  // The parent is returned even without a command, since the caller logs it; a fullscreen child of
  // a split still reports Split.
  if (placement.parent != Parent::Split || placement.fullscreen) {
    return {placement.parent, std::nullopt};
  }
  const SplitDirection direction = split_for(placement.width, placement.height);
  // Tested before the window id because a node may have both: shell set, id 42 and window 9 gives
  // ContainerId 42.
  if (event_container.has_shell) {
    return {Parent::Split, Command{Aim::ContainerId, event_container.id, direction}};
  }
  if (event_container.window) {
    return {Parent::Split, Command{Aim::WindowId, *event_container.window, direction}};
  }
  return {Parent::Split, std::nullopt};
}

}  // namespace brantwell
