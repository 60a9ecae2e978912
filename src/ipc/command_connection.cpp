#include "ipc/command_connection.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/asio_failure.hpp"
#include "ipc/frame.hpp"
#include "ipc/ipc_connection.hpp"

namespace brantwell {

asio::awaitable<Result<CommandConnection>> CommandConnection::connect(
    asio::any_io_executor executor) {
  Result<IpcConnection> connection = co_await IpcConnection::connect(executor);
  if (!connection) {
    co_return std::move(connection).failure();
  }
  Result<FileDescriptor> socket = connection->release_socket();
  if (!socket) {
    co_return std::move(socket).failure();
  }
  co_return CommandConnection(std::move(executor), std::move(socket).value());
}

asio::awaitable<Status> CommandConnection::send_command(std::string_view payload) {
  const std::string message = encode_frame(MessageType::RUN_COMMAND, payload);
  std::size_t written = 0;
  while (written < message.size()) {
    const ssize_t count =
        ::send(socket_.get(), message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) co_return Failure::from_errno(errno);
      // A window manager that cannot write its answers to us stops reading
      // our commands: make room for them before waiting for room ourselves.
      drop_arrived_input();
      if (Status room = co_await wait_for_room(); !room) co_return room;
      continue;
    }
    if (count == 0) {
      co_return Failure("write zero");
    }
    written += static_cast<std::size_t>(count);
  }
  co_return Status();
}

void CommandConnection::drop_arrived_input() {
  std::array<char, 4096> sink;
  while (true) {
    const ssize_t count = ::recv(socket_.get(), sink.data(), sink.size(), MSG_DONTWAIT);
    // A stream socket hands out all it holds, up to the buffer's size: a
    // shorter read has emptied it.
    if (count < 0 && errno == EINTR) continue;
    if (count < static_cast<ssize_t>(sink.size())) return;
  }
}

asio::awaitable<Status> CommandConnection::wait_for_room() {
  // A copy of the descriptor is watched, so that the event loop gives up
  // watching it when the wait is over, whichever way it ends, and closing it
  // leaves the connection open.
  FileDescriptor copy(::fcntl(socket_.get(), F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) {
    co_return Failure::from_errno(errno);
  }
  asio::local::stream_protocol::socket watched(executor_);
  asio::error_code error;
  watched.assign(asio::local::stream_protocol(), copy.get(), error);
  if (error) {
    co_return failure_from(error);
  }
  copy.release();
  co_await watched.async_wait(asio::socket_base::wait_write,
                              asio::redirect_error(asio::use_awaitable, error));
  if (error) {
    co_return failure_from(error);
  }
  co_return Status();
}

}  // namespace brantwell
