// window_event.hpp: the payload of a window event.
#pragma once

#include <cstdint>

#include "layout/container.hpp"

namespace brantwell {

/// What happened to the window of a window event.
enum class WindowEventChange : std::uint8_t {
  New = 0,
  Close = 1,
  Focus = 2,
  Title = 3,
  FullscreenMode = 4,
  Move = 5,
  Floating = 6,
  Urgent = 7,
  Mark = 8,
  /// A change the program does not know, as a newer window manager may
  /// send: handled as any change but the focus, by doing nothing.
  Unknown = 9,
};

/// The payload of a window event: what changed, and the container it concerns.
struct WindowEvent {
  WindowEventChange change = WindowEventChange::New;
  /// The container's own fields. Its children are checked as a tree's are
  /// but not kept: nothing needs them.
  Container container;
};

}  // namespace brantwell
