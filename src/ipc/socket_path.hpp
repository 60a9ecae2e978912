#pragma once

#include <string>

#include "supervision/result.hpp"

namespace brantwell {

/// The path of the window manager's socket: I3SOCK exactly as set when it is
/// valid UTF-8 (even empty), else SWAYSOCK by the same rule, otherwise what
/// `i3 --get-socketpath` prints, with trailing white space removed. Blocks
/// while that child runs. Fails with the system's error when the child cannot
/// be run, and with "Unable to get i3 socket path" when it does not exit with
/// status 0.
Result<std::string> find_socket_path();

}  // namespace brantwell
