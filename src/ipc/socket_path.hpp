// socket_path.hpp: where the window manager's socket is: its path, from I3SOCK, SWAYSOCK or
// `i3 --get-socketpath`, and the address that connecting to it takes.
#pragma once

#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

#include "supervision/result.hpp"

namespace brantwell {

/// The window manager's socket path and where it was found, which a failure
/// to connect to it names.
struct SocketPath {
  std::string path;
  /// I3SOCK, SWAYSOCK or "i3 --get-socketpath" (with the quotes).
  std::string_view origin;
};

/// The path of the window manager's socket: I3SOCK exactly as set when it is
/// valid UTF-8 (even empty), else SWAYSOCK by the same rule, otherwise what
/// `i3 --get-socketpath` prints, with trailing white space removed. Blocks
/// while that child runs. Fails, naming the child and saying what became of
/// the two variables, with the system's error as its cause when the child
/// cannot be run, and as "Unable to get i3 socket path" with the child's exit
/// status as its cause when it does not exit with status 0.
Result<SocketPath> find_socket_path();

/// A Unix domain socket address and the length to pass to connect().
struct UnixAddress {
  sockaddr_un address;
  socklen_t length;
};

/// The address of the socket at `path`. A path starting with NUL names an
/// abstract socket; its terminator is not counted in the length.
Result<UnixAddress> make_unix_address(std::string_view path);

}  // namespace brantwell
