/*
 * Keeps the unread bytes between begin_ and end_ in one vector: a read fills the span from room(),
 * commit() counts its bytes in, and consume() drops finished frames from the front.
 */
#include "ipc/event_buffer.hpp"

#include <cerrno>
#include <cstring>
#include <new>

namespace brantwell {

EventBuffer::EventBuffer() : storage_(kInitialCapacity + simdjson::SIMDJSON_PADDING) {}

Result<std::span<char>> EventBuffer::room() {
  if (end_ == capacity()) {
    // With capacity 8192, begin_ 8000 and end_ 8192, the 192 unread bytes move to the front and
    // 8000 become free.
    if (begin_ > 0) {
      std::memmove(storage_.data(), storage_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else if (!resize(storage_.empty() ? kInitialCapacity : 2 * capacity())) {
      return Failure::from_errno(ENOMEM);
    }
  }
  return std::span<char>(storage_.data() + end_, capacity() - end_);
}

bool EventBuffer::resize(std::size_t size) {
  try {
    storage_.resize(size + simdjson::SIMDJSON_PADDING);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void EventBuffer::commit(std::size_t count) { end_ += count; }

// The view points into storage_, so a later room() can move or free the bytes under it.
simdjson::padded_string_view EventBuffer::padded(std::size_t offset, std::size_t length) const {
  const char* start = storage_.data() + begin_ + offset;
  const std::size_t readable = storage_.size() - (begin_ + offset);
  return simdjson::padded_string_view(start, length, readable);
}

void EventBuffer::consume(std::size_t count) {
  begin_ += count;
  // Restarting at 0 spares a later room() the move.
  if (begin_ == end_) begin_ = end_ = 0;
}

bool EventBuffer::release_if_large() {
  if (end_ > 0 || capacity() <= kLargeCapacity) return false;
  std::vector<char>().swap(storage_);
  return true;
}

}  // namespace brantwell
