// window_event_frame.hpp: what the payload of a window event's frame comes to.
#pragma once

#include <variant>

#include "ipc/event_frame.hpp"
#include "layout/json_decoder.hpp"
#include "layout/window_event.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// What a window event's frame comes to: the event; a fault of the stream
/// when its payload does not decode, which ends the sender loop normally; or
/// the program's failure when memory ran out while decoding, which says
/// nothing about the stream.
using WindowEventItem = std::variant<WindowEvent, StreamFault, Failure>;

/// Decodes the payload of `frame`, a window event, where it lies, with `decoder`.
WindowEventItem decode_window_frame(const EventFrame& frame, JsonDecoder& decoder);

}  // namespace brantwell
