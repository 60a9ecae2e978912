#include "blocking_client.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include <unistd.h>

#include "blocking_ipc.hpp"
#include "fake_window_manager.hpp"
#include "message_types.hpp"

namespace brantwell::bench {

BlockingClient::BlockingClient() {
  const char* path = std::getenv("I3SOCK");
  if (path == nullptr) throw std::runtime_error("I3SOCK is not set");
  events_ = connect_blocking(path);
  if (!write_all(events_, testing::frame(kSubscribe, R"(["window"])")) ||
      read_message(events_, event_) < 0) {
    throw std::runtime_error("subscription failed");
  }
  tree_ = connect_blocking(path);
  commands_ = connect_blocking(path);
}

BlockingClient::~BlockingClient() {
  for (const int fd : {events_, tree_, commands_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<simdjson::padded_string_view> BlockingClient::next_event() {
  const std::ptrdiff_t length = read_message(events_, event_);
  if (length < 0) return std::nullopt;
  return simdjson::padded_string_view(event_.data(), static_cast<std::size_t>(length),
                                      event_.size());
}

simdjson::padded_string_view BlockingClient::fetch_tree() {
  static const std::string get_tree = testing::frame(kGetTree);
  if (!write_all(tree_, get_tree)) throw std::runtime_error("the tree connection has ended");
  const std::ptrdiff_t length = read_message(tree_, tree_reply_);
  if (length < 0) throw std::runtime_error("the tree connection has ended");
  return simdjson::padded_string_view(tree_reply_.data(), static_cast<std::size_t>(length),
                                      tree_reply_.size());
}

void BlockingClient::run_command(std::string_view command) {
  if (!write_all(commands_, testing::frame(kRunCommand, command)) ||
      read_message(commands_, command_reply_) < 0) {
    throw std::runtime_error("the command connection has ended");
  }
}

int run_blocking_client(const char* name, const std::function<void(BlockingClient&)>& serve) {
  try {
    BlockingClient client;
    serve(client);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

}  // namespace brantwell::bench
