// sender_loop.hpp: the loop that turns focus events into split commands.
#pragma once

#include <asio/awaitable.hpp>

#include "supervision/command_channel.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// Subscribes to window events and, for every window that receives the focus,
/// fetches the tree, decides the split and puts the command on the channel,
/// waiting while the channel is full. Succeeds when the event stream ends or
/// turns unreadable; fails with the first failure of connecting, of the tree
/// connection, of the channel, or with an event kind the protocol does not
/// have. Releases `commands` when it ends.
asio::awaitable<Status> sender_loop(CommandSender commands);

}  // namespace brantwell
