#include "floor_client.hpp"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <simdjson.h>

#include "fake_window_manager.hpp"
#include "message_types.hpp"
#include "supervision/command.hpp"

namespace brantwell::bench {
namespace {

/// The RUN_COMMAND message that splits the container `id` side by side.
std::string split_message(std::uint64_t id) {
  return testing::frame(
      kRunCommand, CommandText(Command{Aim::ContainerId, id, SplitDirection::Horizontal}).view());
}

}  // namespace

FloorClient::FloorClient(const std::string& socket_path) {
  events_ = std::make_unique<testing::I3Connection>(socket_path);
  std::vector<char> reply;
  if (!events_->write(testing::frame(kSubscribe, R"(["window"])")) ||
      events_->read_payload(reply) < 0) {
    throw std::runtime_error("floor client: subscription failed");
  }
  tree_ = std::make_unique<testing::I3Connection>(socket_path);
  commands_ = std::make_unique<testing::I3Connection>(socket_path);
  thread_ = std::thread([this] { serve(); });
  handle_ = thread_.native_handle();
}

FloorClient::~FloorClient() {
  events_->shut_down();
  thread_.join();
}

std::chrono::nanoseconds FloorClient::cpu_time() const {
  clockid_t clock;
  timespec time{};
  if (::pthread_getcpuclockid(handle_, &clock) != 0 || ::clock_gettime(clock, &time) != 0) {
    throw std::runtime_error("floor client: cannot read its thread's CPU time");
  }
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void FloorClient::serve() {
  const std::string get_tree = testing::frame(kGetTree);
  simdjson::dom::parser parser;
  std::vector<char> event;
  std::vector<char> tree;
  for (std::ptrdiff_t event_length; (event_length = events_->read_payload(event)) >= 0;) {
    std::uint64_t id = 0;
    auto container =
        parser.parse(event.data(), static_cast<std::size_t>(event_length), false)["container"];
    if (auto error = container["id"].get(id)) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!tree_->write(get_tree)) return;
    const std::ptrdiff_t length = tree_->read_payload(tree);
    if (length < 0) return;
    if (auto error = parser.parse(tree.data(), static_cast<std::size_t>(length), false).error()) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!commands_->write(split_message(id))) return;
  }
}

}  // namespace brantwell::bench
