#pragma once

#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

#include "supervision/result.hpp"

namespace brantwell {

/// A Unix domain socket address and the length to pass to connect().
struct UnixAddress {
  sockaddr_un address;
  socklen_t length;
};

/// The address of the socket at `path`. A path starting with NUL names an
/// abstract socket; its terminator is not counted in the length.
Result<UnixAddress> make_unix_address(std::string_view path);

}  // namespace brantwell
