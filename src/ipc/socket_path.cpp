// socket_path.cpp: socket discovery (the variables, then `i3 --get-socketpath`) and the
// address it gives.
#include "ipc/socket_path.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/wait.h>

#include "ipc/child_output.hpp"
#include "text/utf8.hpp"

namespace brantwell {

namespace {

constexpr std::string_view kChild = "\"i3 --get-socketpath\"";

/// What became of a socket variable that was not used.
enum class Unused { Unset, NotUtf8 };

/// The state of a variable as a failure's message words it.
std::string_view wording(Unused state) {
  return state == Unused::Unset ? "unset" : "not valid UTF-8";
}

/// Why neither I3SOCK nor SWAYSOCK was used, as in "I3SOCK and SWAYSOCK are
/// unset" or "I3SOCK is not valid UTF-8 and SWAYSOCK is unset".
std::string unused_variables(Unused i3sock, Unused swaysock) {
  if (i3sock == swaysock) {
    return "I3SOCK and SWAYSOCK are " + std::string(wording(i3sock));
  }
  return "I3SOCK is " + std::string(wording(i3sock)) + " and SWAYSOCK is " +
         std::string(wording(swaysock));
}

/// A socket variable as found in the environment.
struct Variable {
  /// Its value exactly as set (even empty), when it is set and valid UTF-8.
  std::optional<std::string> value;
  /// Why there is no value.
  Unused unused = Unused::Unset;
};

/// The environment variable `name` as a socket variable.
Variable socket_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  if (!is_valid_utf8(value)) return {std::nullopt, Unused::NotUtf8};
  return {std::string(value)};
}

/// How the child ended other than with status 0, as the cause of the failure.
std::string child_end(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return std::string(kChild) + " exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  return std::string(kChild) + " was ended by signal " + std::to_string(WTERMSIG(wait_status));
}

}  // namespace

Result<SocketPath> find_socket_path() {
  // sway sets both to the same path for the programs it starts; a program
  // started outside sway (a systemd user unit, a terminal multiplexer) may
  // see SWAYSOCK alone.
  Variable i3sock = socket_variable("I3SOCK");
  if (i3sock.value) return SocketPath{std::move(*i3sock.value), "I3SOCK"};
  Variable swaysock = socket_variable("SWAYSOCK");
  if (swaysock.value) return SocketPath{std::move(*swaysock.value), "SWAYSOCK"};

  const std::string unused = " (" + unused_variables(i3sock.unused, swaysock.unused) + ")";
  const std::array<std::string, 2> command = {"i3", "--get-socketpath"};
  Result<ChildOutput> child = run_capturing_output(command);
  if (!child) {
    return Failure("cannot run " + std::string(kChild) + unused, std::move(child).failure());
  }
  if (!WIFEXITED(child->wait_status) || WEXITSTATUS(child->wait_status) != 0) {
    return Failure("Unable to get i3 socket path" + unused, Failure(child_end(child->wait_status)));
  }
  const std::string text = decode_utf8_lossy(child->standard_output);
  return SocketPath{std::string(trim_white_space_end(text)), kChild};
}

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
    length += path.size() + 1;
  }
  result.length = static_cast<socklen_t>(length);
  return result;
}

}  // namespace brantwell
