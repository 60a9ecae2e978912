// top_level.hpp: the top-level task: starts the two loops on the run time and joins them.
#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "supervision/command_channel.hpp"
#include "supervision/result.hpp"
#include "supervision/runtime.hpp"

namespace brantwell {

/// The parts the top-level task starts, in the order it starts them.
struct TopLevelParts {
  /// Sets up logging; runs first, on the main thread.
  std::function<Status()> start_logging;
  /// The loop that owns the sending end of the command channel.
  std::function<asio::awaitable<Status>(CommandSender)> sender_loop;
  /// The loop that owns the receiving end of the command channel.
  std::function<asio::awaitable<Status>(CommandReceiver)> receiver_loop;
};

/// Runs the top-level task, driven by the calling (main) thread: sets up
/// logging, creates the command channel, starts both loops as tasks of their
/// own on the worker pool, keeps neither end, and joins them. The sender
/// loop's failure wins over the receiver loop's; a loop that ends abnormally
/// (an exception escapes it) ends the join at once with the failure "panic".
Status run_top_level(Runtime& runtime, const TopLevelParts& parts);

}  // namespace brantwell
