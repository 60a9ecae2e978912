// event_frame.cpp: the event buffer's growth and the framing of the events at its front.
#include "ipc/event_frame.hpp"

#include <cstring>
#include <utility>

#include "ipc/frame.hpp"

namespace brantwell {

EventBuffer::EventBuffer() {
  // A buffer left without storage gets it at the first `room()`.
  static_cast<void>(storage_.resize(kInitialCapacity));
}

Result<std::span<char>> EventBuffer::room() {
  if (end_ == capacity()) {
    if (begin_ > 0) {
      std::memmove(storage_.data(), storage_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else if (Status grown = grow(capacity() == 0 ? kInitialCapacity : 2 * capacity()); !grown) {
      return std::move(grown).failure();
    }
  }
  return std::span<char>(storage_.data() + end_, capacity() - end_);
}

Status EventBuffer::grow(std::size_t capacity) {
  // The buffer grows only when it is full from its start: the unread bytes are
  // the first `end_`.
  PaddedBytes grown;
  if (Status sized = grown.resize(capacity); !sized) return sized;
  if (end_ > 0) std::memcpy(grown.data(), storage_.data(), end_);
  storage_ = std::move(grown);
  return Status();
}

simdjson::padded_string_view EventBuffer::padded(std::size_t offset, std::size_t length) const {
  const char* start = storage_.data() + begin_ + offset;
  const std::size_t readable = capacity() + simdjson::SIMDJSON_PADDING - (begin_ + offset);
  return simdjson::padded_string_view(start, length, readable);
}

void EventBuffer::consume(std::size_t count) {
  begin_ += count;
  if (begin_ == end_) begin_ = end_ = 0;
}

bool EventBuffer::release_if_large() {
  if (end_ > 0 || capacity() <= kLargeCapacity) return false;
  storage_ = PaddedBytes();
  return true;
}

std::optional<EventItem> front_event_frame(const EventBuffer& buffer) {
  std::string_view bytes = buffer.unread();
  if (bytes.size() <= kIpcHeaderSize) return std::nullopt;
  auto header =
      decode_frame_header(std::span<const char, kIpcHeaderSize>(bytes.data(), kIpcHeaderSize));
  if (!header) return StreamFault{std::move(header).failure()};
  const std::size_t frame_size = kIpcHeaderSize + std::size_t{header->length};
  if (bytes.size() < frame_size) return std::nullopt;

  // The event bit is cleared first, so that the range check and the cast see the bare kind.
  const std::uint32_t kind = header->type & ~kEventBit;
  if (kind > static_cast<std::uint32_t>(kLastEventKind)) return Failure("Unknown event found");
  return EventFrame{static_cast<EventKind>(kind), buffer.padded(kIpcHeaderSize, header->length),
                    frame_size};
}

}  // namespace brantwell
