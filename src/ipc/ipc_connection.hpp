#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "ipc/file_descriptor.hpp"
#include "ipc/ipc_message.hpp"
#include "ipc/protocol.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// One connection to the window manager's IPC socket, registered with the
/// event loop so that reads and writes wait for readiness without blocking a
/// thread. It keeps no state besides the socket: every operation starts at a
/// message boundary. Move-only; destroying it closes the socket.
class IpcConnection {
 public:
  /// Finds the socket path anew and connects to it as a blocking step (off the
  /// loops' thread when the run time has more than one worker), waiting while
  /// the window manager's backlog of connections not yet accepted is full.
  /// Fails as the discovery does, or with "cannot connect to the window
  /// manager's socket" and the path, quoted, and where it came from, the
  /// refused address or the system's error as its cause.
  static asio::awaitable<Result<IpcConnection>> connect(asio::any_io_executor executor);

  IpcConnection(IpcConnection&&) noexcept = default;
  IpcConnection& operator=(IpcConnection&&) noexcept = default;

  /// Writes one whole message of `type` with `payload` (none: an empty one),
  /// continuing after partial writes. Fails with "write zero" when the socket
  /// accepts no bytes and with the system's error when a write fails.
  asio::awaitable<Status> send_message(MessageType type, std::optional<std::string_view> payload);

  /// Reads one whole message, its payload into `payload`'s storage when that
  /// has room (the previous message's payload, handed back, saves allocating
  /// anew). Fails with "early eof" when the stream ends inside it, with "Magic
  /// str not received" on a foreign header, and with the system's error when
  /// reading or allocating the payload fails.
  asio::awaitable<Result<IpcMessage>> read_message(PaddedBytes payload);

  /// Reads what the socket offers, at most `buffer.size()` bytes, waiting until
  /// it is readable; 0 means the stream has ended.
  asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer);

  /// Takes the socket out of the event loop and hands it over, still
  /// non-blocking; the connection is closed then. Fails with the system's
  /// error.
  Result<FileDescriptor> release_socket();

  /// Closes the socket; later operations fail.
  void close();

 private:
  explicit IpcConnection(asio::local::stream_protocol::socket socket);

  /// Reads into `buffer` what has arrived, without waiting; how much. Fails
  /// with "early eof" when the stream has ended and with the system's error.
  Result<std::size_t> read_ready(std::span<char> buffer);
  /// Fills `buffer` completely; "early eof" when the stream ends first.
  asio::awaitable<Status> read_exactly(std::span<char> buffer);

  asio::local::stream_protocol::socket socket_;
};

}  // namespace brantwell
