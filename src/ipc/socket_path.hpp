#pragma once

#include <string>
#include <string_view>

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

}  // namespace brantwell
