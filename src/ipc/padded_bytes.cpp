// padded_bytes.cpp: the storage of PaddedBytes: reused while it is large enough, else allocated
// anew.
#include "ipc/padded_bytes.hpp"

#include <cerrno>
#include <cstring>

#include <simdjson.h>

namespace brantwell {

Status PaddedBytes::resize(std::size_t size) {
  if (!bytes_ || size > capacity_) {
    // The length comes from the peer and may be up to 4 GiB: malloc reports a
    // refused allocation as null instead of throwing. A buffer that has to
    // grow grows by half at least, so that a tree growing by a few bytes at a
    // time does not allocate anew for each. The old storage goes first, so
    // that the two are never held at once; the new bytes are left untouched,
    // so the storage costs no page until a read fills it.
    const std::size_t wanted = capacity_ + capacity_ / 2;
    const std::size_t capacity =
        size >= wanted || wanted > SIZE_MAX - simdjson::SIMDJSON_PADDING ? size : wanted;
    bytes_.reset();
    size_ = capacity_ = 0;
    if (capacity > SIZE_MAX - simdjson::SIMDJSON_PADDING) {
      return Failure::from_errno(ENOMEM);
    }
    bytes_.reset(static_cast<char*>(std::malloc(capacity + simdjson::SIMDJSON_PADDING)));
    if (!bytes_) {
      return Failure::from_errno(ENOMEM);
    }
    capacity_ = capacity;
  }
  size_ = size;
  std::memset(bytes_.get() + size, 0, simdjson::SIMDJSON_PADDING);
  return Status();
}

simdjson::padded_string_view PaddedBytes::padded() const {
  return simdjson::padded_string_view(bytes_.get(), size_, capacity_ + simdjson::SIMDJSON_PADDING);
}

}  // namespace brantwell
