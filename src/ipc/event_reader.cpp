// event_reader.cpp: the event reader's loop: hand out a buffered frame, else read more.
#include "ipc/event_reader.hpp"

#include <malloc.h>

#include <utility>

#include "logging/log.hpp"

namespace brantwell {
namespace {

/// The reader's own records go under a target of their own, so that a filter
/// for the program's records does not take them in.
constexpr logging::Target kReaderTarget{"event_reader", "event_reader"};

}  // namespace

std::optional<EventItem> EventReader::take_frame() {
  auto item = front_event_frame(buffer_);
  if (item) {
    if (auto* frame = std::get_if<EventFrame>(&*item)) handed_out_ = frame->size;
  }
  return item;
}

asio::awaitable<EventItem> EventReader::next_event() {
  // The frame handed out last has been handled: it leaves the buffer, and a
  // huge one leaves a large buffer behind, which malloc_trim hands back to
  // the system from every thread's arena.
  buffer_.consume(std::exchange(handed_out_, 0));
  if (buffer_.release_if_large()) ::malloc_trim(0);
  while (true) {
    if (readable_) {
      if (end_) {
        if (auto item = take_frame()) co_return std::move(*item);
        if (buffer_.unread().empty()) co_return StreamEnd{};
        co_return StreamFault{Failure("bytes remaining on stream")};
      }
      logging::log(logging::Level::Trace, kReaderTarget, "attempting to decode a frame");
      if (auto item = take_frame()) {
        if (std::holds_alternative<EventFrame>(*item)) {
          logging::log(logging::Level::Trace, kReaderTarget, "frame decoded from buffer");
        }
        co_return std::move(*item);
      }
      readable_ = false;
    }
    auto room = buffer_.room();
    if (!room) co_return std::move(room).failure();
    auto count = co_await connection_.read_some(*room);
    if (!count) co_return StreamFault{std::move(count).failure()};
    if (*count == 0) {
      end_ = true;
    } else {
      buffer_.commit(*count);
    }
    readable_ = true;
  }
}

}  // namespace brantwell
