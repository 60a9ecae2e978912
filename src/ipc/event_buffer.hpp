#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "supervision/result.hpp"

namespace brantwell {

/// The bytes read from the event stream and not yet taken as frames. Frames
/// are taken from the front by moving a start offset, so taking one copies
/// nothing; the unread rest moves to the front only when a read needs room.
/// The storage always keeps the JSON reader's padding beyond its capacity, so
/// that a frame's payload can be decoded where it lies.
class EventBuffer {
 public:
  /// How much the buffer holds before it first grows.
  static constexpr std::size_t kInitialCapacity = 8192;
  /// A buffer grown past this for a huge frame is freed once it is empty.
  static constexpr std::size_t kLargeCapacity = 1 << 20;

  EventBuffer();

  /// Room at the end for the next read, at least one byte: the unread bytes
  /// move to the front, or the buffer doubles, when it is full. Fails with the
  /// system's error when the memory for growing cannot be had.
  Result<std::span<char>> room();
  /// Takes `count` bytes just read into `room()` as unread.
  void commit(std::size_t count);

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
  std::size_t capacity() const {
    return storage_.empty() ? 0 : storage_.size() - simdjson::SIMDJSON_PADDING;
  }

 private:
  /// Makes the storage `size` bytes plus padding, keeping what it holds;
  /// false when the memory cannot be had.
  bool resize(std::size_t size);

  std::vector<char> storage_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace brantwell
