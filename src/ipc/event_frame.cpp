#include "ipc/event_frame.hpp"

#include <span>

#include "ipc/frame.hpp"

namespace brantwell {
std::optional<EventItem> decode_event_frame(EventBuffer& buffer, JsonDecoder& decoder) {
  std::string_view bytes = buffer.unread();
  if (bytes.size() <= kIpcHeaderSize) return std::nullopt;
  auto header = decode_frame_header(std::span<const char, kIpcHeaderSize>(bytes.data(), kIpcHeaderSize));
  if (!header) return StreamFault{std::move(header).failure()};
  const std::size_t frame_size = kIpcHeaderSize + std::size_t{header->length};
  if (bytes.size() < frame_size) return std::nullopt;

  const std::uint32_t kind = header->type & ~kEventBit;
  if (kind > static_cast<std::uint32_t>(kLastEventKind)) return Failure("Unknown event found");
  Event event{static_cast<EventKind>(kind), std::nullopt};
  if (event.kind == EventKind::Window) {
    auto window = decoder.decode_window_event(buffer.padded(kIpcHeaderSize, header->length));
    if (!window) return StreamFault{std::move(window).failure()};
    event.window.emplace(std::move(window).value());
  }
  buffer.consume(frame_size);
  return event;
}

}  // namespace brantwell
