/*
 * Answers window events on a worker thread, one at a time: the id parsed from an event goes into
 * the command, while the tree's reply only decides when that command is sent. The constructor
 * subscribes before it starts the thread; from then on serve() alone reads and writes the sockets
 * until the destructor shuts the event one down. A failed read, write or parse ends the loop for
 * good.
 */
#include "floor_client.hpp"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <simdjson.h>
#include <sys/socket.h>
#include <unistd.h>

#include "blocking_ipc.hpp"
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
  events_ = connect_blocking(socket_path);
  std::vector<char> reply;
  // Reading the reply here keeps it out of serve(), which would take it for an event.
  if (!write_all(events_, testing::frame(kSubscribe, R"(["window"])")) ||
      read_message(events_, reply) < 0) {
    throw std::runtime_error("floor client: subscription failed");
  }
  tree_ = connect_blocking(socket_path);
  commands_ = connect_blocking(socket_path);
  thread_ = std::thread([this] { serve(); });
  handle_ = thread_.native_handle();
}

FloorClient::~FloorClient() {
  ::shutdown(events_, SHUT_RDWR);
  // The shutdown ends a read blocked on the event socket, so the thread can leave its loop; the
  // descriptors are closed only once nothing uses them.
  thread_.join();
  for (const int fd : {events_, tree_, commands_}) ::close(fd);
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
  for (std::ptrdiff_t event_length; (event_length = read_message(events_, event)) >= 0;) {
    std::uint64_t id = 0;
    // With false simdjson parses the buffer in place without copying it, so its padding must be
    // readable past the length.
    auto container =
        parser.parse(event.data(), static_cast<std::size_t>(event_length), false)["container"];
    // A failed parse or a missing key carries through the lookups to this one check.
    if (auto error = container["id"].get(id)) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!write_all(tree_, get_tree)) return;
    const std::ptrdiff_t length = read_message(tree_, tree);
    if (length < 0) return;
    // Reusing the parser invalidates the event's document, so the id had to be copied out before.
    if (auto error = parser.parse(tree.data(), static_cast<std::size_t>(length), false).error()) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!write_all(commands_, split_message(id))) return;
  }
}

}  // namespace brantwell::bench
