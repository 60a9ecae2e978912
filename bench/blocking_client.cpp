/*
 * Does the client's work as strict request and reply on blocking connections, each with a buffer
 * of its own that is reused from message to message. The views handed out point into those
 * buffers, so one is good only until the next read on the same connection. A closed event stream
 * ends the serving loop normally, while a broken tree or command exchange throws and becomes exit
 * status 1.
 */
#include "blocking_client.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "fake_window_manager.hpp"
#include "message_types.hpp"
#include "supervision/command.hpp"

namespace brantwell::bench {

BlockingClient::BlockingClient() {
  const char* path = std::getenv("I3SOCK");
  if (path == nullptr) throw std::runtime_error("I3SOCK is not set");
  events_ = std::make_unique<testing::I3Connection>(path);
  // The subscription's reply is consumed here; otherwise next_event would hand it out as the first
  // event.
  if (!events_->write(testing::frame(kSubscribe, R"(["window"])")) ||
      events_->read_payload(event_) < 0) {
    throw std::runtime_error("subscription failed");
  }
  tree_ = std::make_unique<testing::I3Connection>(path);
  commands_ = std::make_unique<testing::I3Connection>(path);
}

std::optional<simdjson::padded_string_view> BlockingClient::next_event() {
  const std::ptrdiff_t length = events_->read_payload(event_);
  if (length < 0) return std::nullopt;
  return simdjson::padded_string_view(event_.data(), static_cast<std::size_t>(length),
                                      event_.size());
}

simdjson::padded_string_view BlockingClient::fetch_tree() {
  static const std::string get_tree = testing::frame(kGetTree);
  if (!tree_->write(get_tree)) throw std::runtime_error("the tree connection has ended");
  const std::ptrdiff_t length = tree_->read_payload(tree_reply_);
  if (length < 0) throw std::runtime_error("the tree connection has ended");
  return simdjson::padded_string_view(tree_reply_.data(), static_cast<std::size_t>(length),
                                      tree_reply_.size());
}

void BlockingClient::run_command(std::string_view command) {
  // The reply's content is not looked at, but it has to be read so that the next command does not
  // find this one's answer waiting.
  if (!commands_->write(testing::frame(kRunCommand, command)) ||
      commands_->read_payload(command_reply_) < 0) {
    throw std::runtime_error("the command connection has ended");
  }
}

std::optional<std::uint64_t> focused_container(std::string_view payload) {
  constexpr std::string_view kFocus = R"({"change":"focus","container":{"id":)";
  if (!payload.starts_with(kFocus)) return std::nullopt;
  std::uint64_t id = 0;
  const char* end = payload.data() + payload.size();
  // Parsing stops at the first character that is not a digit, so an id followed by a comma, as in
  // 42,"type", gives 42. A missing number and one too large for 64 bits both give nothing.
  if (std::from_chars(payload.data() + kFocus.size(), end, id).ec != std::errc()) {
    return std::nullopt;
  }
  return id;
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

int run_floor_client(const char* name,
                     const std::function<void(simdjson::padded_string_view tree)>& look) {
  return run_blocking_client(name, [&look](BlockingClient& client) {
    while (const auto payload = client.next_event()) {
      const auto id = focused_container(*payload);
      if (!id) continue;
      look(client.fetch_tree());
      client.run_command(CommandText({Aim::ContainerId, *id, SplitDirection::Horizontal}).view());
    }
  });
}

}  // namespace brantwell::bench
