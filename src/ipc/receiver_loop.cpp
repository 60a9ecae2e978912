#include "ipc/receiver_loop.hpp"

#include <optional>
#include <utility>

#include <asio/this_coro.hpp>

#include "ipc/ipc_connection.hpp"
#include "logging/log.hpp"

namespace brantwell {

asio::awaitable<Status> receiver_loop(CommandReceiver commands) {
  // Held in the body so that it is released when the loop returns, after the
  // connection has been closed, and before the caller learns the result.
  CommandReceiver receiver = std::move(commands);
  Result<IpcConnection> connection =
      co_await IpcConnection::connect(co_await asio::this_coro::executor);
  if (!connection) {
    co_return std::move(connection).failure();
  }
  while (true) {
    const std::optional<Command> command = co_await receiver.take();
    if (!command) {
      logging::log(logging::Level::Debug, logging::kProgram, "Receiver loop ended");
      connection->close();
      co_return Status();
    }
    Status sent = co_await connection->send_message(MessageType::RUN_COMMAND, *command);
    if (!sent) {
      connection->close();
      co_return sent;
    }
  }
}

}  // namespace brantwell
