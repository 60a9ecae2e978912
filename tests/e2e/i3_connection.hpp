#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/un.h>

#include "ipc/protocol.hpp"

namespace brantwell::testing {

/// The address of the Unix socket at `path`; throws when the path is too long
/// for one.
sockaddr_un unix_socket_address(const std::string& path);

/// One message read from i3.
struct I3Message {
  std::uint32_t type;
  std::string payload;
};

/// A blocking connection to i3's IPC socket, for the test's own requests and
/// for the events it subscribes to. Every read is bounded.
class I3Connection {
 public:
  /// Connects to the socket at `path`; throws when that fails.
  explicit I3Connection(const std::string& path);
  I3Connection(const I3Connection&) = delete;
  I3Connection& operator=(const I3Connection&) = delete;
  ~I3Connection();

  /// Writes one framed message.
  void send(MessageType type, std::string_view payload = {});
  /// Sends a request and returns the payload of its reply.
  std::string request(MessageType type, std::string_view payload = {});
  /// The next message, or nothing when none has come within `bound`; throws
  /// when i3 closes the connection.
  std::optional<I3Message> read(std::chrono::milliseconds bound);

 private:
  /// Reads exactly `count` bytes before `deadline`; false when the time runs out.
  bool read_exactly(char* into, std::size_t count, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
};

}  // namespace brantwell::testing
