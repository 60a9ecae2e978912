// event_frame.hpp: the event stream's framing: the buffer that the event connection is read
// into, and the event frames taken from its front where they lie.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include <simdjson.h>

#include "ipc/padded_bytes.hpp"
#include "ipc/protocol.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// The bytes read from the event stream and not yet taken as frames. Frames
/// are taken from the front by moving a start offset, so taking one copies
/// nothing; the unread rest moves to the front only when a read needs room.
/// Its storage is padded bytes as large as its capacity, so that a frame's
/// payload can be decoded where it lies.
class EventBuffer {
 public:
  /// How much the buffer holds before it first grows.
  static constexpr std::size_t kInitialCapacity = 8192;
  /// A buffer grown past this for a huge frame is freed once it is empty.
  static constexpr std::size_t kLargeCapacity = 1 << 20;

  /// Takes storage of the initial capacity; when that memory cannot be had,
  /// the first `room()` tries again and fails.
  EventBuffer();

  /// Room at the end for the next read, at least one byte: the unread bytes
  /// move to the front, or the buffer doubles, when it is full. Fails with the
  /// system's error when the memory for growing cannot be had.
  Result<std::span<char>> room();
  /// Takes `count` bytes just read into `room()` as unread.
  void commit(std::size_t count) { end_ += count; }

  /// The unread bytes.
  std::string_view unread() const { return {storage_.data() + begin_, end_ - begin_}; }
  /// `length` unread bytes from `offset` on, as input for the JSON reader.
  simdjson::padded_string_view padded(std::size_t offset, std::size_t length) const;
  /// Drops the first `count` unread bytes.
  void consume(std::size_t count);
  /// Frees the storage when nothing is unread and a huge frame has made it
  /// grow past `kLargeCapacity`; the next `room()` starts over at the initial
  /// capacity. True when it freed the storage.
  bool release_if_large();

  /// How many bytes the buffer holds at the most before it grows again.
  std::size_t capacity() const { return storage_.size(); }

 private:
  /// Moves the unread bytes into new storage of `capacity` bytes.
  Status grow(std::size_t capacity);

  PaddedBytes storage_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

/// One event message as it lies at the front of the event buffer: its kind
/// and its payload, padded for the JSON reader, which decodes it where it
/// lies. Reading the payload is left to the one who knows the event's schema.
struct EventFrame {
  EventKind kind;
  simdjson::padded_string_view payload;
  /// The bytes the whole frame takes in the buffer, header included.
  std::size_t size;
};

/// The event stream has ended cleanly, at a frame boundary.
struct StreamEnd {};

/// A fault that ends the event stream: a read error, a foreign header, or
/// bytes left over at the end.
struct StreamFault {
  Failure failure;
};

/// What the event stream yields next. A `Failure` is the program's failure and
/// not just the stream's end: an event kind that the protocol does not have,
/// or memory that ran out while an event was read, which says nothing about
/// the stream and must not pass for the window manager's leaving.
using EventItem = std::variant<EventFrame, StreamEnd, StreamFault, Failure>;

/// The frame at the front of `buffer`, left in it for its payload to be read;
/// nothing while no complete frame is buffered.
std::optional<EventItem> front_event_frame(const EventBuffer& buffer);

}  // namespace brantwell
