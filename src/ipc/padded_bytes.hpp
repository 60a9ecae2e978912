// padded_bytes.hpp: PaddedBytes, a byte buffer with the JSON reader's zeroed padding beyond its
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "supervision/result.hpp"

namespace simdjson {
class padded_string_view;
}

namespace brantwell {

/// A byte buffer of a given size, followed by the zeroed padding that the JSON
/// reader needs beyond the end, so that it can read the bytes in place. Its
/// storage is kept when it shrinks, so that one buffer serves message after
/// message without allocating or touching fresh pages for each.
class PaddedBytes {
 public:
  /// An empty buffer without storage; `resize` gives it some.
  PaddedBytes() = default;
  PaddedBytes(PaddedBytes&&) noexcept = default;
  PaddedBytes& operator=(PaddedBytes&&) noexcept = default;

  /// Makes the buffer `size` bytes long, reusing the storage when it has
  /// room and allocating larger storage otherwise. The bytes are not
  /// initialised (they are there to be overwritten); the padding after them
  /// is zeroed. Fails with the system's "Cannot allocate memory" when the
  /// memory cannot be had, and then leaves the buffer empty, without storage.
  Status resize(std::size_t size);

  /// The number of bytes, padding not counted.
  std::size_t size() const { return size_; }
  /// How many bytes the storage holds without growing, padding not counted.
  std::size_t capacity() const { return capacity_; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  /// The bytes as text.
  std::string_view view() const { return {bytes_.get(), size_}; }
  /// The bytes as input for the JSON reader, padding included in its
  /// capacity; only for a buffer that `resize` has given storage.
  simdjson::padded_string_view padded() const;

 private:
  struct FreeDeleter {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  std::unique_ptr<char[], FreeDeleter> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace brantwell
