#pragma once

#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "ipc/file_descriptor.hpp"
#include "supervision/result.hpp"

namespace brantwell {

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
  /// have arrived and waiting for room. Fails with "write
  /// zero" when the socket accepts no bytes and with the system's error when a
  /// write fails.
  asio::awaitable<Status> send_command(std::string_view payload);

  /// Reads and drops whatever has arrived, without waiting; the end of the
  /// stream and read errors stop it and are left for the next write to meet.
  void drop_arrived_input();

  /// Closes the socket; later operations fail.
  void close() { socket_.reset(); }

 private:
  CommandConnection(asio::any_io_executor executor, FileDescriptor socket)
      : executor_(std::move(executor)), socket_(std::move(socket)) {}

  /// Waits until the socket has room for writing.
  asio::awaitable<Status> wait_for_room();

  asio::any_io_executor executor_;
  /// The connected socket, non-blocking.
  FileDescriptor socket_;
};

}  // namespace brantwell
