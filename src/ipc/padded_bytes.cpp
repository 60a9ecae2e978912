#include "ipc/padded_bytes.hpp"

#include <cerrno>
#include <utility>

#include <simdjson.h>

namespace brantwell {

Result<PaddedBytes> PaddedBytes::allocate(std::size_t size) {
  // The length comes from the peer and may be up to 4 GiB: calloc reports a
  // refused allocation as null instead of throwing, and zero-fills the padding.
  if (size > SIZE_MAX - simdjson::SIMDJSON_PADDING) {
    return Failure::from_errno(ENOMEM);
  }
  std::unique_ptr<char[], FreeDeleter> bytes(
      static_cast<char*>(std::calloc(size + simdjson::SIMDJSON_PADDING, 1)));
  if (!bytes) {
    return Failure::from_errno(ENOMEM);
  }
  return PaddedBytes(std::move(bytes), size);
}

simdjson::padded_string_view PaddedBytes::padded() const {
  return simdjson::padded_string_view(bytes_.get(), size_, size_ + simdjson::SIMDJSON_PADDING);
}

}  // namespace brantwell
