#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "i3_connection.hpp"

namespace brantwell::bench {

/// The sockets of a one-thread client doing brantwell's job on blocking
/// sockets: one connection subscribed to window events, one for GET_TREE and
/// one for commands, each of whose replies it waits for.
class BlockingClient {
 public:
  /// Connects three times to the socket named by I3SOCK and subscribes the
  /// first connection to window events; throws when that fails.
  BlockingClient();
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  /// The payload of the next event, padded for simdjson; nothing once the
  /// window manager has closed the connection.
  std::optional<simdjson::padded_string_view> next_event();
  /// Sends GET_TREE and gives the reply's payload, padded for simdjson;
  /// throws when the connection has ended.
  simdjson::padded_string_view fetch_tree();
  /// Runs `command` and reads its reply; throws when the connection has ended.
  void run_command(std::string_view command);

 private:
  std::unique_ptr<testing::I3Connection> events_;
  std::unique_ptr<testing::I3Connection> tree_;
  std::unique_ptr<testing::I3Connection> commands_;
  std::vector<char> event_;
  std::vector<char> tree_reply_;
  std::vector<char> command_reply_;
};

/// The id of the container that a window event `payload` gives the focus,
/// found without decoding the JSON (i3 writes "change" first and the
/// container's "id" as its first member); nothing for any other event.
std::optional<std::uint64_t> focused_container(std::string_view payload);

/// Runs a floor client named `name` (see run_blocking_client): for each
/// focus event it fetches the tree, hands it to `look` and splits the
/// container side by side, whatever the tree holds.
int run_floor_client(const char* name,
                     const std::function<void(simdjson::padded_string_view tree)>& look);

/// Runs `serve` with a connected client and maps failures to an exit status:
/// 0 when the window manager ended the stream, 1 with a message on standard
/// error prefixed by `name` otherwise.
int run_blocking_client(const char* name, const std::function<void(BlockingClient&)>& serve);

}  // namespace brantwell::bench
