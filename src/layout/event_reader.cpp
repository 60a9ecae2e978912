/*
 * Turns the bytes of an event connection into one event per call. The coroutine tries the buffer
 * first and reads only when no whole frame is left there, so frames that arrived together come out
 * over successive calls. The buffer and both flags carry over between calls.
 */
#include "layout/event_reader.hpp"

#include <span>

#include "ipc/frame.hpp"
#include "logging/log.hpp"

namespace brantwell {
namespace {

/// The reader's own records go under a target of their own, so that a filter
/// for the program's records does not take them in.
constexpr logging::Target kReaderTarget{"event_reader", "event_reader"};

/// Event messages carry this bit in their type; the rest is the event kind.
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kLastEventKind = static_cast<std::uint32_t>(EventKind::Tick);

}  // namespace

std::optional<EventItem> decode_event_frame(EventBuffer& buffer, JsonDecoder& decoder) {
  std::string_view bytes = buffer.unread();
  if (bytes.size() <= kIpcHeaderSize) return std::nullopt;
  auto header = decode_frame_header(std::span<const char, kIpcHeaderSize>(bytes.data(), kIpcHeaderSize));
  if (!header) return StreamFault{std::move(header).failure()};
  // A 14-byte header announcing 100 bytes makes a frame of 114; with fewer unread, nothing is
  // consumed and the header is decoded again next time.
  const std::size_t frame_size = kIpcHeaderSize + std::size_t{header->length};
  if (bytes.size() < frame_size) return std::nullopt;

  // Type 0x80000003 gives 3, a window event; 8 and above must not reach the cast.
  const std::uint32_t kind = header->type & ~kEventBit;
  if (kind > kLastEventKind) return Failure("Unknown event found");
  Event event{static_cast<EventKind>(kind), std::nullopt};
  // Other kinds are told by their number alone, their payload dropped unparsed.
  if (event.kind == EventKind::Window) {
    auto window = decoder.decode_window_event(buffer.padded(kIpcHeaderSize, header->length));
    if (!window) return StreamFault{std::move(window).failure()};
    event.window.emplace(std::move(window).value());
  }
  buffer.consume(frame_size);
  return event;
}

asio::awaitable<EventItem> EventReader::next_event() {
  while (true) {
    if (readable_) {
      // After the end nothing more is read: whole frames still buffered come out first, then the
      // end, or a fault if a partial frame remains.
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
      // Only a buffer without a whole frame gets here; a returned item leaves the flag set for the
      // next call.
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
