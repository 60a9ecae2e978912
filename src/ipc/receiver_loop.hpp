// receiver_loop.hpp: the receiver loop, the task that writes the command channel's commands to
// the window manager.
#pragma once

#include <asio/awaitable.hpp>

#include "supervision/command_channel.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// Opens the command connection, then sends every command taken off the
/// channel as a RUN_COMMAND message, one at a time and in order; the replies
/// that have arrived are read and dropped after each command and at the end.
/// Succeeds once the channel has ended; fails with the first failure of
/// connecting or writing. Releases `commands` when it ends.
asio::awaitable<Status> receiver_loop(CommandReceiver commands);

}  // namespace brantwell
