/*
 * Speaks i3's IPC protocol over a Unix stream socket: a frame goes out, and a fixed-size header
 * comes back, followed by a payload whose length the header gives. A stream keeps no message
 * boundaries, so sending and receiving both loop until the full count has moved. request() takes
 * whichever message arrives next as its reply, without looking at the type. Failures throw, while
 * read() reports plain silence as an empty result.
 */
#include "i3_connection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_window_manager.hpp"

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kReplyBound{10};

// Reads errno, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("i3 connection: " + what + ": " + std::strerror(errno));
}

std::uint32_t u32_le(const char* bytes) {
  std::uint32_t value = 0;
  // Goes from the highest byte down, so the bytes 01 02 00 00 give 2 * 256 + 1 = 513 on any host.
  // The cast keeps bytes above 0x7f from being sign-extended.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

sockaddr_un unix_socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, since the terminating NUL needs a byte.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("i3 socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

I3Connection::I3Connection(const std::string& path) {
  const sockaddr_un address = unix_socket_address(path);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close() may overwrite errno. The descriptor is closed here because the destructor does not
    // run when the constructor throws.
    const int error = errno;
    ::close(fd_);
    errno = error;
    fail("connect to " + path);
  }
}

I3Connection::~I3Connection() { ::close(fd_); }

void I3Connection::send(MessageType type, std::string_view payload) {
  const std::string message = frame(wire_type(type), payload);
  for (std::size_t written = 0; written < message.size();) {
    const ssize_t count =
        ::send(fd_, message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail("send");
    written += static_cast<std::size_t>(count);
  }
}

std::string I3Connection::request(MessageType type, std::string_view payload) {
  send(type, payload);
  const std::optional<I3Message> reply = read(kReplyBound);
  if (!reply) throw std::runtime_error("i3 connection: no reply within the bound");
  return reply->payload;
}

std::optional<I3Message> I3Connection::read(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char header[kIpcHeaderSize];
  // Nothing has been consumed in this case, so a later read() still starts at a message boundary.
  if (!read_exactly(header, kIpcHeaderSize, deadline)) return std::nullopt;
  if (std::string_view(header, kIpcMagic.size()) != kIpcMagic)
    throw std::runtime_error("i3 connection: bad magic");
  I3Message message{u32_le(header + kIpcTypeOffset),
                    std::string(u32_le(header + kIpcLengthOffset), '\0')};
  // Once a header is in, the rest of the message follows at once.
  if (!read_exactly(message.payload.data(), message.payload.size(),
                    std::chrono::steady_clock::now() + kReplyBound)) {
    throw std::runtime_error("i3 connection: message cut short");
  }
  return message;
}

bool I3Connection::read_exactly(char* into, std::size_t count,
                                std::chrono::steady_clock::time_point deadline) {
  for (std::size_t done = 0; done < count;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd polled{fd_, POLLIN, 0};
    // A negative timeout would make poll() wait forever. Clamped to 0, it still picks up data that
    // has already arrived.
    const int ready = ::poll(&polled, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    if (ready == 0) {
      // Once part of the count is consumed, returning false would leave the next read() in the
      // middle of a message, so this throws instead.
      if (done == 0) return false;
      throw std::runtime_error("i3 connection: message cut short");
    }
    const ssize_t got = ::recv(fd_, into + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("recv");
    if (got == 0) throw std::runtime_error("i3 connection: closed by i3");
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace brantwell::testing
