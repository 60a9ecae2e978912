// Event frames cut from a byte stream. The input's first byte says how many
// of the bytes after it (its low three bits) choose the sizes of the reads;
// the rest is the stream, read into an EventBuffer the way the event reader
// reads its connection. Each frame that front_event_frame yields is checked
// against the framing worked out here from the unread bytes, and a window
// event's payload, decoded where it lies in the buffer, against the same
// payload decoded apart.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include <simdjson.h>

#include "fuzz_targets.hpp"
#include "ipc/event_frame.hpp"
#include "json_oracle.hpp"
#include "layout/json_decoder.hpp"

namespace brantwell::fuzzing {
namespace {

/// The most bytes that one read takes, for a chunk byte: 1 to 16384, most of them small.
std::size_t chunk_size(unsigned char chunk) {
  return std::max<std::size_t>(1, (chunk + 1u) * (chunk + 1u) / 4);
}

/// The little-endian 32-bit number at `offset` of `bytes`.
std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

/// What taking one item out of the buffer came to.
enum class Step { NoFrameYet, Frame, StreamOver };

/// Whether `item` is a fault of the stream with the message `message`.
bool is_fault(const std::optional<EventItem>& item, std::string_view message) {
  const auto* fault = item ? std::get_if<StreamFault>(&*item) : nullptr;
  return fault != nullptr && (message.empty() || fault->failure.message() == message);
}

/// Takes the next item out of `buffer` and checks it against the bytes that
/// were unread before.
Step take_item(EventBuffer& buffer, JsonDecoder& decoder) {
  const std::string before(buffer.unread());
  const auto item = front_event_frame(buffer);
  if (before.size() <= kIpcHeaderSize) {
    require(!item, "an item out of a header or less");
    return Step::NoFrameYet;
  }
  if (!before.starts_with(kIpcMagic)) {
    require(is_fault(item, ""), "a foreign header that is no fault of the stream");
    return Step::StreamOver;
  }
  const std::size_t frame_size = kIpcHeaderSize + std::size_t{u32_at(before, kIpcLengthOffset)};
  if (before.size() < frame_size) {
    require(!item && buffer.unread() == before, "an item before the whole frame has arrived");
    return Step::NoFrameYet;
  }
  require(item.has_value(), "no item out of a whole frame");
  const std::uint32_t kind = u32_at(before, kIpcTypeOffset) & ~kEventBit;
  if (kind > static_cast<std::uint32_t>(kLastEventKind)) {
    const auto* failure = std::get_if<Failure>(&*item);
    require(failure != nullptr && failure->message() == "Unknown event found",
            "an unknown event kind that does not fail with \"Unknown event found\"");
    return Step::StreamOver;
  }
  const auto* frame = std::get_if<EventFrame>(&*item);
  require(frame != nullptr && static_cast<std::uint32_t>(frame->kind) == kind &&
              frame->size == frame_size &&
              std::string_view(frame->payload) ==
                  std::string_view(before).substr(kIpcHeaderSize, frame->size - kIpcHeaderSize),
          "a frame other than the one in the bytes");
  require(buffer.unread() == before, "a frame taken out of the buffer before its payload was read");
  bool decodes = true;
  if (frame->kind == EventKind::Window) {
    // Decoded apart from the buffer too, so that reading past the frame shows.
    const simdjson::padded_string payload(std::string_view(frame->payload));
    auto expected = JsonDecoder().decode_window_event(payload);
    auto in_place = decoder.decode_window_event(frame->payload);
    require(bool(in_place) == bool(expected), "a window event that decodes only in one place");
    if (in_place)
      require(same_window_event(*in_place, *expected),
              "a window event other than its payload holds");
    decodes = bool(in_place);
  }
  buffer.consume(frame->size);
  require(buffer.unread() == std::string_view(before).substr(frame_size),
          "a frame that took other than its 14 + length bytes");
  // A window event that does not decode ends the stream for the program.
  if (!decodes) return Step::StreamOver;
  return Step::Frame;
}

}  // namespace

void fuzz_event_frames(std::string_view input) {
  if (input.empty()) return;
  const std::size_t chunk_count = std::min<std::size_t>(input[0] & 7, input.size() - 1);
  const std::string_view chunks = input.substr(1, chunk_count);
  std::string_view stream = input.substr(1 + chunk_count);

  EventBuffer buffer;
  JsonDecoder decoder;
  for (std::size_t read = 0; !stream.empty(); ++read) {
    auto room = buffer.room();
    require(room && !room->empty(), "no room for the next read");
    std::size_t count = std::min(room->size(), stream.size());
    if (!chunks.empty()) count = std::min(count, chunk_size(chunks[read % chunks.size()]));
    std::memcpy(room->data(), stream.data(), count);
    buffer.commit(count);
    stream.remove_prefix(count);
    require(buffer.unread().size() <= buffer.capacity(), "a read beyond the buffer's capacity");
    for (Step step = Step::Frame; step == Step::Frame;) {
      step = take_item(buffer, decoder);
      if (step == Step::StreamOver) return;
    }
  }
  // The stream has ended: what is left must still come out as frames, or as
  // a fault of the stream.
  while (take_item(buffer, decoder) == Step::Frame) {
  }
}

}  // namespace brantwell::fuzzing
