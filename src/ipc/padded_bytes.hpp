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

/// A zero-filled byte buffer of a fixed size, followed by the zeroed padding that
/// the JSON reader needs beyond the end, so that it can read the bytes in place.
class PaddedBytes {
 public:
  /// A buffer of `size` zero bytes plus padding; fails with the system's
  /// "Cannot allocate memory" when the memory cannot be had.
  static Result<PaddedBytes> allocate(std::size_t size);

  PaddedBytes(PaddedBytes&&) noexcept = default;
  PaddedBytes& operator=(PaddedBytes&&) noexcept = default;

  /// The number of bytes, padding not counted.
  std::size_t size() const { return size_; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  /// The bytes as text.
  std::string_view view() const { return {bytes_.get(), size_}; }
  /// The bytes as input for the JSON reader, padding included in its capacity.
  simdjson::padded_string_view padded() const;

 private:
  struct FreeDeleter {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  PaddedBytes(std::unique_ptr<char[], FreeDeleter> bytes, std::size_t size)
      : bytes_(std::move(bytes)), size_(size) {}

  std::unique_ptr<char[], FreeDeleter> bytes_;
  std::size_t size_;
};

}  // namespace brantwell
