/*
 * Talks to the window manager over one blocking Unix stream socket, which the constructor opens
 * and the destructor closes. Outgoing messages are framed, then written out whole. Incoming ones
 * are read in two steps, a header of fixed size and then as many payload bytes as its length field
 * says. Both steps go through one exact-count reader, which gives up at a deadline for the bounded
 * reads and waits without limit for the others.
 */
#include "i3_connection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <simdjson.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_window_manager.hpp"

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kReplyBound{10};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("i3 connection: " + what + ": " + std::strerror(errno));
}

// Builds the value from the last byte down, so the first byte ends up lowest: 01 02 00 00 gives 2,
// then (2 << 8) | 1 = 513. Without the unsigned char cast, a byte such as 0x80 could be
// sign-extended and overwrite the higher bits.
std::uint32_t u32_le(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

sockaddr_un unix_socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the array is refused too, because the copy below includes the terminating
  // null.
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("i3 socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

I3Connection::I3Connection(const std::string& path) {
  const sockaddr_un address = unix_socket_address(path);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    // close() may change errno, which fail() reads, hence the save and restore.
    const int error = errno;
    ::close(fd_);
    errno = error;
    fail("connect to " + path);
  }
}

I3Connection::~I3Connection() { ::close(fd_); }

void I3Connection::send(MessageType type, std::string_view payload) {
  if (!write(frame(wire_type(type), payload))) fail("send");
}

bool I3Connection::write(std::string_view bytes) {
  for (std::size_t written = 0; written < bytes.size();) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process. A short count is normal: if 60 of 100 bytes go out, the next round starts at
    // byte 60.
    const ssize_t count = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

std::string I3Connection::request(MessageType type, std::string_view payload) {
  send(type, payload);
  // The next message is taken as the reply whatever its type, so no event may be due on this
  // connection.
  const std::optional<I3Message> reply = read(kReplyBound);
  if (!reply) throw std::runtime_error("i3 connection: no reply within the bound");
  return reply->payload;
}

std::optional<I3Message> I3Connection::read(std::chrono::milliseconds bound) {
  const auto check = [](ReadEnd end) {
    if (end == ReadEnd::CutShort) throw std::runtime_error("i3 connection: message cut short");
    if (end == ReadEnd::Closed) throw std::runtime_error("i3 connection: closed by i3");
    if (end == ReadEnd::Failed) fail("recv");
    return end == ReadEnd::Complete;
  };
  char header[kIpcHeaderSize];
  if (!check(read_exactly(header, kIpcHeaderSize, std::chrono::steady_clock::now() + bound))) {
    return std::nullopt;
  }
  if (std::string_view(header, kIpcMagic.size()) != kIpcMagic) {
    throw std::runtime_error("i3 connection: bad magic");
  }
  I3Message message{u32_le(header + kIpcTypeOffset),
                    std::string(u32_le(header + kIpcLengthOffset), '\0')};
  // Once a header is in, the rest of the message follows at once.
  if (!check(read_exactly(message.payload.data(), message.payload.size(),
                          std::chrono::steady_clock::now() + kReplyBound))) {
    // Reached only when no payload byte came in time; after a header that is a broken message, not
    // silence.
    throw std::runtime_error("i3 connection: message cut short");
  }
  return message;
}

std::ptrdiff_t I3Connection::read_payload(std::vector<char>& buffer) {
  char header[kIpcHeaderSize];
  if (read_exactly(header, kIpcHeaderSize, std::nullopt) != ReadEnd::Complete) return -1;
  const std::uint32_t length = u32_le(header + kIpcLengthOffset);
  // The buffer only grows, so its size says nothing about the current message; callers need the
  // returned length.
  if (buffer.size() < length + simdjson::SIMDJSON_PADDING) {
    buffer.resize(length + simdjson::SIMDJSON_PADDING);
  }
  if (read_exactly(buffer.data(), length, std::nullopt) != ReadEnd::Complete) return -1;
  return length;
}

// The descriptor stays open until the destructor, so its number cannot be reused while another
// thread still reads from it.
void I3Connection::shut_down() { ::shutdown(fd_, SHUT_RDWR); }

I3Connection::ReadEnd I3Connection::read_exactly(
    char* into, std::size_t count, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // A count of 0 completes without a recv, whose 0 would otherwise be taken for a closed stream.
  for (std::size_t done = 0; done < count;) {
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      pollfd polled{fd_, POLLIN, 0};
      // Time left is worked out anew each round, so interruptions do not extend the wait. A
      // deadline already past becomes 0, since a negative timeout would make poll wait forever;
      // bytes that are already there are still read.
      const int ready = ::poll(&polled, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) fail("poll");
      if (ready == 0) return done == 0 ? ReadEnd::NothingCame : ReadEnd::CutShort;
    }
    const ssize_t got = ::recv(fd_, into + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadEnd::Failed;
    if (got == 0) return ReadEnd::Closed;
    done += static_cast<std::size_t>(got);
  }
  return ReadEnd::Complete;
}

}  // namespace brantwell::testing
