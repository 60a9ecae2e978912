#pragma once

#include <cstddef>
#include <optional>
#include <variant>

#include <simdjson.h>

#include "ipc/event_buffer.hpp"
#include "ipc/protocol.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// One event message as it lies at the front of the event buffer: its kind
/// and its payload, padded for the JSON reader, which decodes it where it
/// lies. Reading the payload is left to the one who knows the event's schema.
struct EventFrame {
  EventKind kind;
  simdjson::padded_string_view payload;
  /// The bytes the whole frame takes in the buffer, header included.
  std::size_t size;
};

/// The event stream has ended cleanly, at a frame boundary.
struct StreamEnd {};

/// A fault that ends the event stream: a read error, a foreign header, or
/// bytes left over at the end.
struct StreamFault {
  Failure failure;
};

/// What the event stream yields next. A `Failure` is the program's failure and
/// not just the stream's end: an event kind that the protocol does not have,
/// or memory that ran out while an event was read, which says nothing about
/// the stream and must not pass for the window manager's leaving.
using EventItem = std::variant<EventFrame, StreamEnd, StreamFault, Failure>;

/// The frame at the front of `buffer`, left in it for its payload to be read;
/// nothing while no complete frame is buffered.
std::optional<EventItem> front_event_frame(const EventBuffer& buffer);

}  // namespace brantwell
