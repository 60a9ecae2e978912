#include "ipc/socket_path.hpp"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include <sys/wait.h>

#include "ipc/child_output.hpp"
#include "text/utf8.hpp"

namespace brantwell {

namespace {

/// The value of the environment variable `name` when it is set and valid
/// UTF-8, exactly as set (even empty).
std::optional<std::string> socket_variable(const char* name) {
  if (const char* value = std::getenv(name); value != nullptr && is_valid_utf8(value)) {
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> find_socket_path() {
  // sway sets both to the same path for the programs it starts; a program
  // started outside sway (a systemd user unit, a terminal multiplexer) may
  // see SWAYSOCK alone.
  for (const char* name : {"I3SOCK", "SWAYSOCK"}) {
    if (std::optional<std::string> path = socket_variable(name)) return std::move(*path);
  }
  const std::array<std::string, 2> command = {"i3", "--get-socketpath"};
  Result<ChildOutput> child = run_capturing_output(command);
  if (!child) {
    return std::move(child).failure();
  }
  if (!WIFEXITED(child->wait_status) || WEXITSTATUS(child->wait_status) != 0) {
    return Failure("Unable to get i3 socket path");
  }
  const std::string text = decode_utf8_lossy(child->standard_output);
  return std::string(trim_white_space_end(text));
}

}  // namespace brantwell
