// command_channel.hpp: the command channel: the bounded queue of commands from the sender loop to
// the receiver loop.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "supervision/command.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// How many commands the channel holds before a put waits.
inline constexpr std::size_t kCommandChannelCapacity = 10;

/// The state both ends share. The channel is our own rather than Asio's
/// experimental channel for two reasons. Its close() drops every queued
/// command, so it cannot be the sender's release, after which the receiver
/// must still get what was queued. And it leaves a sender that waits on a
/// full channel waiting, so a put parked when the receiving end goes would
/// never end. Here releasing the sending end lets the receiver drain the
/// queue first, and releasing the receiving end fails a parked put.
class CommandChannelState;

/// The one sending end of the command channel. Destroying it releases it: the
/// receiver still gets every queued command, then the end of the channel.
class CommandSender {
 public:
  explicit CommandSender(std::shared_ptr<CommandChannelState> state);
  CommandSender(CommandSender&&) noexcept = default;
  CommandSender& operator=(CommandSender&&) noexcept;
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;
  ~CommandSender();

  /// Queues `command`, waiting while the channel is full. Fails with
  /// "channel closed" once the receiving end is gone, also while waiting.
  asio::awaitable<Status> put(Command command);

 private:
  void release();
  std::shared_ptr<CommandChannelState> state_;
};

/// The one receiving end of the command channel. Destroying it releases it:
/// queued commands are discarded and every put fails from then on.
class CommandReceiver {
 public:
  explicit CommandReceiver(std::shared_ptr<CommandChannelState> state);
  CommandReceiver(CommandReceiver&&) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&&) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver();

  /// The next command in the order they were put, waiting while the channel is
  /// empty; nothing once the sending end is released and the queue is drained.
  asio::awaitable<std::optional<Command>> take();

 private:
  void release();
  std::shared_ptr<CommandChannelState> state_;
};

/// Makes the bounded command channel whose waits run on `executor`.
std::pair<CommandSender, CommandReceiver> make_command_channel(
    asio::any_io_executor executor, std::size_t capacity = kCommandChannelCapacity);

}  // namespace brantwell
