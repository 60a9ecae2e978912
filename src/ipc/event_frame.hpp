#pragma once

#include <optional>
#include <variant>

#include "ipc/event_buffer.hpp"
#include "ipc/protocol.hpp"
#include "layout/json_decoder.hpp"
#include "layout/window_event.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// One event read from the window manager: its kind and, for a window event,
/// the decoded payload. The payloads of the other kinds are never read.
struct Event {
  EventKind kind;
  std::optional<WindowEvent> window;
};

/// The event stream has ended cleanly, at a frame boundary.
struct StreamEnd {};

/// A fault that ends the event stream: a read error, a foreign header, a
/// payload that does not decode, or bytes left over at the end.
struct StreamFault {
  Failure failure;
};

/// What the event stream yields next. A `Failure` is the one fault that is the
/// program's failure and not just the stream's end: an event kind that the
/// protocol does not have.
using EventItem = std::variant<Event, StreamEnd, StreamFault, Failure>;

/// Decodes the frame at the front of `buffer` and takes it out; nothing while
/// no complete frame is buffered. Window payloads are decoded with `decoder`.
std::optional<EventItem> decode_event_frame(EventBuffer& buffer, JsonDecoder& decoder);

}  // namespace brantwell
