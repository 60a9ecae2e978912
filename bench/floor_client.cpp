#include "floor_client.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <simdjson.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_window_manager.hpp"
#include "message_types.hpp"
#include "supervision/command.hpp"

namespace brantwell::bench {
namespace {

constexpr std::size_t kHeaderSize = 14;

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("floor client: connect: ") + std::strerror(errno));
  }
  return fd;
}

bool read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::read(fd, data, size);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

/// Reads one message's payload into `buffer`, which keeps simdjson's padding
/// beyond it; its length, or -1 at the end of the stream.
std::ptrdiff_t read_message(int fd, std::vector<char>& buffer) {
  char header[kHeaderSize];
  if (!read_exactly(fd, header, kHeaderSize)) return -1;
  std::uint32_t length = 0;
  std::memcpy(&length, header + 6, sizeof length);  // little-endian, as the host
  if (buffer.size() < length + simdjson::SIMDJSON_PADDING) {
    buffer.resize(length + simdjson::SIMDJSON_PADDING);
  }
  if (!read_exactly(fd, buffer.data(), length)) return -1;
  return length;
}

/// The RUN_COMMAND message that splits the container `id` side by side.
std::string split_message(std::uint64_t id) {
  return testing::frame(kRunCommand, CommandText(Command{id, SplitDirection::Horizontal}).view());
}

}  // namespace

FloorClient::FloorClient(const std::string& socket_path) {
  events_ = connect_to(socket_path);
  std::vector<char> reply;
  if (!write_all(events_, testing::frame(kSubscribe, R"(["window"])")) ||
      read_message(events_, reply) < 0) {
    throw std::runtime_error("floor client: subscription failed");
  }
  tree_ = connect_to(socket_path);
  commands_ = connect_to(socket_path);
  thread_ = std::thread([this] { serve(); });
  handle_ = thread_.native_handle();
}

FloorClient::~FloorClient() {
  ::shutdown(events_, SHUT_RDWR);
  thread_.join();
  for (const int fd : {events_, tree_, commands_}) ::close(fd);
}

std::chrono::nanoseconds FloorClient::cpu_time() const {
  clockid_t clock;
  timespec time{};
  if (::pthread_getcpuclockid(handle_, &clock) != 0 ||
      ::clock_gettime(clock, &time) != 0) {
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
    auto container = parser.parse(event.data(), static_cast<std::size_t>(event_length), false)["container"];
    if (auto error = container["id"].get(id)) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!write_all(tree_, get_tree)) return;
    const std::ptrdiff_t length = read_message(tree_, tree);
    if (length < 0) return;
    if (auto error = parser.parse(tree.data(), static_cast<std::size_t>(length), false).error()) {
      std::fprintf(stderr, "floor client: %s\n", simdjson::error_message(error));
      return;
    }
    if (!write_all(commands_, split_message(id))) return;
  }
}

}  // namespace brantwell::bench
