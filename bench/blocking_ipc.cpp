/*
 * Moves whole messages over a blocking Unix socket, looping because one read or send may transfer
 * only part of the bytes. The descriptor that connect_blocking returns belongs to the caller, and
 * the other functions leave it open on failure.
 */
#include "blocking_ipc.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <simdjson.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ipc/protocol.hpp"

namespace brantwell::bench {
namespace {

bool read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::read(fd, data, size);
    // Zero means the stream has ended and leaves errno unset, so errno is consulted only for a
    // negative count; an interrupted read is simply repeated.
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

int connect_blocking(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, since the copy below includes the
  // terminating null.
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect to " + path + ": " + std::strerror(errno));
  }
  return fd;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the process
    // instead of returning an error.
    const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

std::ptrdiff_t read_message(int fd, std::vector<char>& buffer) {
  char header[kIpcHeaderSize];
  if (!read_exactly(fd, header, kIpcHeaderSize)) return -1;
  std::uint32_t length = 0;
  std::memcpy(&length, header + kIpcLengthOffset, sizeof length);  // little-endian, as the host
  if (buffer.size() < length + simdjson::SIMDJSON_PADDING) {
    buffer.resize(length + simdjson::SIMDJSON_PADDING);
  }
  // An empty payload reads nothing and returns 0, which callers must keep apart from -1.
  if (!read_exactly(fd, buffer.data(), length)) return -1;
  return length;
}

}  // namespace brantwell::bench
