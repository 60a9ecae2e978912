// ipc_connection.hpp: the connections to the window manager's socket: IpcConnection, which the
// sender loop reads and writes, and CommandConnection, which the receiver loop
// writes commands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "ipc/file_descriptor.hpp"
#include "ipc/padded_bytes.hpp"
#include "ipc/protocol.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// One message as read from a connection to the window manager.
struct IpcMessage {
  /// The type field exactly as received; event types keep their high bit.
  std::uint32_t message_type;
  /// Exactly the received payload bytes, not decoded.
  PaddedBytes payload;
};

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

/// The connection that commands are written on. Nothing ever waits to read
/// it, so its socket stays out of the event loop's watch list except while a
/// write waits for room: the window manager's answers, read when they are
/// there anyway, wake no wait of the event loop. Move-only; destroying it
/// closes the socket.
class CommandConnection {
 public:
  /// Connects as `IpcConnection::connect` does, failing alike.
  static asio::awaitable<Result<CommandConnection>> connect(asio::any_io_executor executor);

  /// Writes one whole RUN_COMMAND message with `payload`, continuing after
  /// partial writes and, while the socket is full, dropping the answers that
  /// have arrived and waiting for room. Fails with "write zero" when the
  /// socket accepts no bytes and with the system's error when a write fails.
  asio::awaitable<Status> send_command(std::string_view payload);

  /// Reads and drops whatever has arrived, without waiting; the end of the
  /// stream and read errors stop it and are left for the next write to meet.
  void drop_arrived_input();

  /// Closes the socket; later operations fail.
  void close() { socket_.reset(); }

 private:
  CommandConnection(asio::any_io_executor executor, FileDescriptor socket)
      : executor_(std::move(executor)), socket_(std::move(socket)) {}

  /// Waits until the socket has room for writing, watching it for just as
  /// long.
  asio::awaitable<Status> wait_for_room();

  asio::any_io_executor executor_;
  /// The connected socket, non-blocking.
  FileDescriptor socket_;
};

}  // namespace brantwell
