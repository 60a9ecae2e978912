// Event frames cut from a byte stream. The input's first byte says how many
// of the bytes after it (its low three bits) choose the sizes of the reads;
// the rest is the stream, read into an EventBuffer the way the event reader
// reads its connection. Each frame that decode_event_frame yields is checked
// against the framing worked out here from the unread bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include <simdjson.h>

#include "fuzz_targets.hpp"
#include "json_oracle.hpp"
#include "ipc/event_frame.hpp"
#include "layout/json_decoder.hpp"

namespace brantwell::fuzzing {
namespace {

/// The frame header's size, and the event kinds, as the protocol has them.
constexpr std::size_t kHeaderSize = 14;
constexpr std::uint32_t kWindowKind = 3;
constexpr std::uint32_t kLastKind = 7;

/// The most bytes that one read takes, for a chunk byte: 1 to 16384, most of them small.
std::size_t chunk_size(unsigned char chunk) {
  return std::max<std::size_t>(1, (chunk + 1u) * (chunk + 1u) / 4);
}

/// The little-endian 32-bit number at `offset` of `bytes`.
std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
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
  const auto item = decode_event_frame(buffer, decoder);
  if (before.size() <= kHeaderSize) {
    require(!item, "an item out of a header or less");
    return Step::NoFrameYet;
  }
  if (!before.starts_with("i3-ipc")) {
    require(is_fault(item, ""), "a foreign header that is no fault of the stream");
    return Step::StreamOver;
  }
  const std::size_t frame_size = kHeaderSize + std::size_t{u32_at(before, 6)};
  if (before.size() < frame_size) {
    require(!item && buffer.unread() == before, "an item before the whole frame has arrived");
    return Step::NoFrameYet;
  }
  require(item.has_value(), "no item out of a whole frame");
  const std::uint32_t kind = u32_at(before, 10) & 0x7fffffffu;
  if (kind > kLastKind) {
    const auto* failure = std::get_if<Failure>(&*item);
    require(failure != nullptr && failure->message() == "Unknown event found",
            "an unknown event kind that does not fail with \"Unknown event found\"");
    return Step::StreamOver;
  }
  const auto* event = std::get_if<Event>(&*item);
  if (kind == kWindowKind) {
    // Decoded apart from the buffer, so that reading past the frame shows.
    const simdjson::padded_string payload(std::string_view(before).substr(kHeaderSize, frame_size - kHeaderSize));
    auto expected = JsonDecoder().decode_window_event(payload);
    if (!expected) {
      require(is_fault(item, ""), "an undecodable window event that is no fault");
      return Step::StreamOver;
    }
    require(event != nullptr && event->window && same_window_event(*event->window, *expected),
            "a window event other than its payload holds");
  } else {
    require(event != nullptr && static_cast<std::uint32_t>(event->kind) == kind && !event->window,
            "an event of another kind that is not passed on as it is");
  }
  require(buffer.unread() == std::string_view(before).substr(frame_size),
          "a frame that took other than its 14 + length bytes");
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
