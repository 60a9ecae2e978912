#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// A blocking connection to the window manager's IPC socket. The tests use it
/// for their own requests and for the events they subscribe to, every read
/// bounded; the benchmarks' one-thread clients use its unbounded reads into a
/// buffer they keep, which cost no more system calls than the job needs.
class I3Connection {
 public:
  /// Connects to the socket at `path`; throws when that fails.
  explicit I3Connection(const std::string& path);
  I3Connection(const I3Connection&) = delete;
  I3Connection& operator=(const I3Connection&) = delete;
  ~I3Connection();

  /// Writes one framed message; throws when that fails.
  void send(MessageType type, std::string_view payload = {});
  /// Sends a request and returns the payload of its reply.
  std::string request(MessageType type, std::string_view payload = {});
  /// The next message, or nothing when none has come within `bound`; throws
  /// when i3 closes the connection.
  std::optional<I3Message> read(std::chrono::milliseconds bound);

  /// Writes `bytes`, one or more messages already framed; false when the
  /// peer has gone.
  bool write(std::string_view bytes);
  /// Waits for the next message and reads its payload into `buffer`, which
  /// keeps simdjson's padding beyond it; its length, or -1 when the stream
  /// has ended.
  std::ptrdiff_t read_payload(std::vector<char>& buffer);
  /// Shuts the socket down both ways, so that a read waiting on another
  /// thread sees the end of the stream.
  void shut_down();

 private:
  /// How a read of a given size ended.
  enum class ReadEnd { Complete, NothingCame, CutShort, Closed, Failed };

  /// Reads exactly `count` bytes, waiting no later than `deadline` where one
  /// is given.
  ReadEnd read_exactly(char* into, std::size_t count,
                       std::optional<std::chrono::steady_clock::time_point> deadline);

  int fd_ = -1;
};

}  // namespace brantwell::testing
