// window_event_frame.cpp: a window event's payload decoded where it lies in the frame.
#include "layout/window_event_frame.hpp"

#include <cerrno>
#include <utility>

namespace brantwell {

WindowEventItem decode_window_frame(const EventFrame& frame, JsonDecoder& decoder) {
  auto window = decoder.decode_window_event(frame.payload);
  if (window) return std::move(window).value();
  if (window.failure().os_error() == ENOMEM) return std::move(window).failure();
  return StreamFault{std::move(window).failure()};
}

}  // namespace brantwell
