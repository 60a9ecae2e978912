#include "ipc/receiver_loop.hpp"

#include <array>
#include <optional>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "ipc/ipc_connection.hpp"
#include "logging/log.hpp"

namespace brantwell {
namespace {

/// Sends every command taken off the channel as RUN_COMMAND, one at a time
/// and in order, until the channel ends or a write fails; closes the
/// connection as it ends.
asio::awaitable<Status> send_commands(CommandReceiver& receiver, IpcConnection& connection) {
  while (true) {
    const std::optional<Command> command = co_await receiver.take();
    if (!command) {
      logging::log(logging::Level::Debug, logging::kProgram, "Receiver loop ended");
      connection.close();
      co_return Status();
    }
    const CommandText text(*command);
    Status sent = co_await connection.send_message(MessageType::RUN_COMMAND, text.view());
    if (!sent) {
      connection.close();
      co_return sent;
    }
  }
}

/// Reads and drops the window manager's answers to the commands until the
/// connection ends or is closed. i3 drops a client that leaves a few hundred
/// answers unread, so they are read, though never looked at; what happens
/// here never decides how the loop ends.
asio::awaitable<void> discard_replies(IpcConnection& connection) {
  std::array<char, 4096> sink;
  while (true) {
    const Result<std::size_t> count = co_await connection.read_some(sink);
    if (!count || count.value() == 0) co_return;
  }
}

}  // namespace

asio::awaitable<Status> receiver_loop(CommandReceiver commands) {
  Result<IpcConnection> connection =
      co_await IpcConnection::connect(co_await asio::this_coro::executor);
  if (!connection) {
    co_return std::move(connection).failure();
  }
  using asio::experimental::awaitable_operators::operator&&;
  co_return co_await (send_commands(commands, *connection) && discard_replies(*connection));
}

}  // namespace brantwell
