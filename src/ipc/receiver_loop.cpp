// receiver_loop.cpp: the receiver loop: connect, then take and write each command in turn.
#include "ipc/receiver_loop.hpp"

#include <optional>
#include <utility>

#include <asio/this_coro.hpp>

#include "ipc/ipc_connection.hpp"
#include "logging/log.hpp"

namespace brantwell {

asio::awaitable<Status> receiver_loop(CommandReceiver commands) {
  Result<CommandConnection> connection =
      co_await CommandConnection::connect(co_await asio::this_coro::executor);
  if (!connection) {
    co_return std::move(connection).failure();
  }
  // The window manager answers every command. The answers are read and
  // dropped when they are there anyway, rather than waited for: after each
  // command is written, off the way from a focus event to its command, and
  // once more before closing, so that the window manager sees the connection
  // end cleanly. This costs one read per command and no wait. At most the
  // answers to the commands since the last read are unread, a few dozen
  // bytes, while i3 drops a client only when an answer no longer fits in its
  // socket.
  while (true) {
    const std::optional<Command> command = co_await commands.take();
    if (!command) {
      connection->drop_arrived_input();
      logging::log(logging::Level::Debug, logging::kProgram, "Receiver loop ended");
      connection->close();
      co_return Status();
    }
    const CommandText text(*command);
    Status sent = co_await connection->send_command(text.view());
    if (!sent) {
      connection->close();
      co_return sent;
    }
    connection->drop_arrived_input();
  }
}

}  // namespace brantwell
