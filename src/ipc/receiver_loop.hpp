#pragma once

#include <asio/awaitable.hpp>

#include "supervision/command_channel.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// Opens the command connection, then sends every command taken off the
/// channel as a RUN_COMMAND message, one at a time and in order; the replies
/// are read and dropped meanwhile. Succeeds once the channel has ended; fails
/// with the first failure of connecting or writing. Releases `commands` when
/// it ends. It runs on a context that one thread runs (the run time's loops
/// context), so its write and its reading of the replies share the
/// connection without a strand.
asio::awaitable<Status> receiver_loop(CommandReceiver commands);

}  // namespace brantwell
