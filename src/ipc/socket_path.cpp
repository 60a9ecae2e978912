#include "ipc/socket_path.hpp"

#include <array>
#include <cstdlib>

#include <sys/wait.h>

#include "ipc/child_output.hpp"
#include "text/utf8.hpp"

namespace brantwell {

Result<std::string> find_socket_path() {
  if (const char* value = std::getenv("I3SOCK"); value != nullptr && is_valid_utf8(value)) {
    return std::string(value);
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
