/*
 * Parses the frame at the buffer's front without consuming it: incomplete input gives nothing, a
 * refused header a StreamFault, and a kind past the last known one a Failure.
 */
#include "ipc/event_frame.hpp"

#include <span>

#include "ipc/frame.hpp"

namespace brantwell {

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
