#include "ipc/event_reader.hpp"

#include "logging/log.hpp"

namespace brantwell {
namespace {

/// The reader's own records go under a target of their own, so that a filter
/// for the program's records does not take them in.
constexpr logging::Target kReaderTarget{"event_reader", "event_reader"};

}  // namespace

asio::awaitable<EventItem> EventReader::next_event() {
  while (true) {
    if (readable_) {
      if (end_) {
        if (auto item = decode_event_frame(buffer_, decoder_)) co_return std::move(*item);
        if (buffer_.unread().empty()) co_return StreamEnd{};
        co_return StreamFault{Failure("bytes remaining on stream")};
      }
      logging::log(logging::Level::Trace, kReaderTarget, "attempting to decode a frame");
      if (auto item = decode_event_frame(buffer_, decoder_)) {
        if (std::holds_alternative<Event>(*item)) {
          logging::log(logging::Level::Trace, kReaderTarget, "frame decoded from buffer");
        }
        co_return std::move(*item);
      }
      readable_ = false;
    }
    auto room = buffer_.room();
    if (!room) co_return StreamFault{std::move(room).failure()};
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
