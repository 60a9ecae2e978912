/*
 * Fills in a Unix socket address and the length that belongs with it, refusing a path that would
 * leave no byte free in the path field.
 */
#include "ipc/socket_address.hpp"

#include <cstddef>
#include <cstring>

namespace brantwell {

Result<UnixAddress> make_unix_address(std::string_view path) {
  UnixAddress result{};
  result.address.sun_family = AF_UNIX;
  constexpr std::size_t capacity = sizeof result.address.sun_path;
  const bool abstract = !path.empty() && path.front() == '\0';
  if (path.size() > capacity && abstract) {
    return Failure("path must be no longer than SUN_LEN");
  }
  if (path.size() >= capacity) {
    return Failure("path must be shorter than SUN_LEN");
  }
  std::memcpy(result.address.sun_path, path.data(), path.size());
  constexpr std::size_t family_size = offsetof(sockaddr_un, sun_path);
  std::size_t length = family_size;
  if (abstract) {
    length += path.size();
  } else if (!path.empty()) {
    // The field was zeroed, so the terminator is already in place and only the length must count
    // it: 107 bytes give 2 + 107 + 1 = 110.
    length += path.size() + 1;
  }
  result.length = static_cast<socklen_t>(length);
  return result;
}

}  // namespace brantwell
