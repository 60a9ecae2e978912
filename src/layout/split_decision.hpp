// split_decision.hpp: what a focus event comes to: the split of the focused container, or none.
#pragma once

#include <cstdint>
#include <optional>

#include "layout/container.hpp"
#include "layout/placement.hpp"
#include "supervision/command.hpp"

namespace brantwell {

/// The split along the longer side of a window `width` by `height`:
/// horizontal when it is strictly wider than tall, vertical otherwise.
SplitDirection split_for(std::int64_t width, std::int64_t height);

/// What the focus on a container comes to.
struct SplitDecision {
  /// The container's direct parent, which the log line of each focus event
  /// reports.
  Parent parent = Parent::NotTiled;
  /// The split to send, if any.
  std::optional<Command> command;
};

/// What to do when `event_container` receives the focus, given its placement
/// in the freshly fetched tree: nothing when it is not tiled there (it
/// floats, is in the scratchpad or has gone), sits directly in a stacked,
/// tabbed or unknown kind of container, or is fullscreen; otherwise the split
/// along the longer side of its window as the tree has it, aimed at the
/// container so that it lands there even if the focus has moved on: by
/// container id on sway (a node with a shell), by X window id on i3, and
/// nothing for a container of i3's without a window.
SplitDecision decide_split(const Container& event_container, const Placement& placement);

}  // namespace brantwell
