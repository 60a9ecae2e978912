/*
 * Plays the window manager's end of the i3 IPC protocol inside the test process, with scripted
 * answers, output cut at a chosen byte, stalled reading and closes on demand. A single thread in
 * serve() polls the sockets, splits what arrives into messages, queues the answers and writes
 * them. Test threads change the shared state under `mutex_` and wake that thread through a pipe;
 * it signals `changed_` on each pass, and the waits then check their conditions again. Connections
 * are numbered in the order of acceptance and their records are kept after closing, so an index
 * stays valid. Answers and cuts are looked up as a message is parsed, so they must be set before
 * the client sends it.
 */
#include "fake_window_manager.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brantwell::testing {

namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    // The lowest byte goes first whatever the host's byte order: 258 (0x0102) becomes 02 01 00 00.
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

std::uint32_t u32_le_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    // Reads from the highest byte down: 02 01 00 00 gives 0, 0, 1, then 1 * 256 + 2 = 258. Without
    // the cast to unsigned char, a byte above 127 could be sign-extended and set all higher bits.
    // The caller must have checked that four bytes are there.
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// Reports errno, so it has to be called directly after the call that failed.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("fake window manager: ") + what + ": " +
                           std::strerror(errno));
}

}  // namespace

std::string frame(std::uint32_t type, std::string_view payload) {
  std::string message(kIpcMagic);
  // The length counts the payload alone, without the header; take_messages() relies on the same
  // rule.
  append_u32_le(message, static_cast<std::uint32_t>(payload.size()));
  append_u32_le(message, type);
  message.append(payload);
  return message;
}

/// One accepted connection and everything the fake knows about it.
struct FakeWindowManager::Connection {
  // Becomes -1 once closed, while the rest of the record stays for the tests to inspect.
  int fd = -1;
  // Everything ever read, never trimmed: parsing moves `parsed` forward instead, so
  // received_bytes() also shows incomplete or garbled input.
  std::string received;
  /// Where the first message not yet taken out of `received` starts.
  std::size_t parsed = 0;
  /// Set when `received` stops making sense as messages.
  bool garbled = false;
  std::vector<ReceivedMessage> messages;
  // Answers and the bytes given to write(), in the order they were queued.
  std::string outgoing;
  /// How much of `outgoing` has been written.
  std::size_t sent = 0;
  /// How many bytes have been written in all.
  std::size_t written = 0;
  // Measured against `written`, the total over the connection's life, not against `sent`, which
  // falls back to 0 when the queue is trimmed.
  std::optional<std::size_t> cut_at;
  bool reading = true;
  // Acted on by serve() only when `outgoing` has been written out.
  bool close_requested = false;
  /// The peer closed its end.
  bool ended = false;
};

FakeWindowManager::FakeWindowManager() {
  char pattern[] = "/tmp/brantwell-fake-wm-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
  directory_ = pattern;
  socket_path_ = directory_ + "/ipc.sock";

  // Non-blocking, so that accept_connections() can accept until nobody is waiting and then return.
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating null too. The path is 38 characters long, well within `sun_path`.
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("bind");
  }
  if (::listen(listener_, 64) != 0) fail("listen");
  int wake_pipe[2];
  if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) fail("pipe2");
  wake_read_ = wake_pipe[0];
  wake_write_ = wake_pipe[1];
  // Started last, when all that serve() uses is in place. A client that connects earlier waits in
  // the listen queue.
  thread_ = std::thread([this] { serve(); });
}

FakeWindowManager::~FakeWindowManager() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  // Once the thread has been joined, the loop no longer touches the descriptors, so they are
  // closed without the lock.
  thread_.join();
  for (auto& connection : connections_) {
    if (connection->fd >= 0) ::close(connection->fd);
  }
  if (listener_ >= 0) ::close(listener_);
  ::close(wake_read_);
  ::close(wake_write_);
  ::unlink(socket_path_.c_str());
  ::rmdir(directory_.c_str());
}

void FakeWindowManager::answer(std::uint32_t type, std::string reply) {
  // The lambda owns the text and returns a copy, so each message of this type gets the same
  // answer.
  answer(type, [reply = std::move(reply)](const ReceivedMessage&) { return reply; });
}

void FakeWindowManager::answer(std::uint32_t type, Responder respond) {
  std::lock_guard lock(mutex_);
  // The responder later runs on the serving thread while that holds `mutex_`, so it must not call
  // back into this object.
  responders_[type] = std::move(respond);
}

void FakeWindowManager::cut_output(std::uint32_t first_type, std::size_t offset) {
  std::lock_guard lock(mutex_);
  // Applies to connections whose first message is parsed after this call. An offset of 20 lets 20
  // bytes out and then closes; 0 closes without sending anything.
  cuts_[first_type] = offset;
}

void FakeWindowManager::write(std::size_t connection, std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    connections_.at(connection)->outgoing.append(bytes);
  }
  // The sleeping poll() was not asked about writing if the queue was empty, so it has to be woken
  // to start.
  wake();
}

void FakeWindowManager::stop_reading(std::size_t connection) {
  {
    std::lock_guard lock(mutex_);
    // read_from() runs under the same lock, so no more bytes are taken once this has returned.
    connections_.at(connection)->reading = false;
  }
  wake();
}

void FakeWindowManager::resume_reading(std::size_t connection) {
  {
    std::lock_guard lock(mutex_);
    connections_.at(connection)->reading = true;
  }
  wake();
}

bool FakeWindowManager::close(std::size_t connection) {
  {
    std::lock_guard lock(mutex_);
    connections_.at(connection)->close_requested = true;
  }
  wake();
  // Queued output is written first. If the client does not read and its socket is full, the
  // descriptor stays open and this gives false after the bound.
  return wait_until(kWaitBound, [&] { return connections_[connection]->fd < 0; });
}

bool FakeWindowManager::close_all() {
  {
    std::lock_guard lock(mutex_);
    close_all_requested_ = true;
    for (auto& connection : connections_) connection->close_requested = true;
  }
  wake();
  return wait_until(kWaitBound, [&] {
    // The listener is closed by the serving thread as well, so success also means that no new
    // client can connect.
    if (listener_ >= 0) return false;
    for (auto& connection : connections_) {
      if (connection->fd >= 0) return false;
    }
    return true;
  });
}

std::optional<std::size_t> FakeWindowManager::wait_for_connection(std::uint32_t first_type,
                                                                  std::chrono::milliseconds bound) {
  std::optional<std::size_t> found;
  wait_until(bound, [&] {
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      const auto& messages = connections_[i]->messages;
      // A connection is recognised by its first message alone, and the lowest index wins, even if
      // that connection has since closed.
      if (!messages.empty() && messages.front().type == first_type) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool FakeWindowManager::wait_for_bytes(std::size_t connection, std::size_t count,
                                       std::chrono::milliseconds bound) {
  return wait_until(bound, [&] {
    // The index is checked first, so a test may wait on a connection that has not been accepted
    // yet.
    return connection < connections_.size() && connections_[connection]->received.size() >= count;
  });
}

bool FakeWindowManager::wait_for_messages(std::size_t connection, std::size_t count,
                                          std::chrono::milliseconds bound) {
  return wait_until(bound, [&] {
    return connection < connections_.size() && connections_[connection]->messages.size() >= count;
  });
}

bool FakeWindowManager::wait_for_end(std::size_t connection, std::chrono::milliseconds bound) {
  return wait_until(
      bound, [&] { return connection < connections_.size() && connections_[connection]->ended; });
}

bool FakeWindowManager::wait_for_all_closed(std::size_t count, std::chrono::milliseconds bound) {
  return wait_until(bound, [&] {
    // Without this check the wait would succeed at once while no client has connected.
    if (connections_.size() < count) return false;
    for (const auto& connection : connections_) {
      // A connection whose reading is stopped can keep its descriptor after the peer has gone, so
      // `ended` counts as closed too.
      if (connection->fd >= 0 && !connection->ended) return false;
    }
    return true;
  });
}

std::size_t FakeWindowManager::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::string FakeWindowManager::received_bytes(std::size_t connection) const {
  std::lock_guard lock(mutex_);
  return connections_.at(connection)->received;
}

std::vector<ReceivedMessage> FakeWindowManager::received_messages(std::size_t connection) const {
  std::lock_guard lock(mutex_);
  return connections_.at(connection)->messages;
}

std::size_t FakeWindowManager::unread_bytes(std::size_t connection) const {
  std::lock_guard lock(mutex_);
  const int fd = connections_.at(connection)->fd;
  int count = 0;
  // Counts the bytes waiting in the kernel that recv() has not fetched, which is what piles up
  // after stop_reading().
  if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(count);
}

std::size_t FakeWindowManager::written_bytes(std::size_t connection) const {
  std::lock_guard lock(mutex_);
  return connections_.at(connection)->written;
}

template <class Predicate>
bool FakeWindowManager::wait_until(std::chrono::milliseconds bound, Predicate done) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with `mutex_` held, so it reads the state directly and must not call a
  // method that locks. It is checked before sleeping and once more on timeout, and that last
  // result is returned.
  return changed_.wait_for(lock, bound, done);
}

void FakeWindowManager::wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_, &byte, 1);
}

void FakeWindowManager::serve() {
  std::vector<pollfd> polled;
  // Held throughout the loop except during poll(), so tests see the state only between passes.
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (close_all_requested_ && listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
    polled.clear();
    polled.push_back({wake_read_, POLLIN, 0});
    polled.push_back({listener_, POLLIN, 0});
    for (auto& connection : connections_) {
      Connection& c = *connection;
      // Closes only when nothing is left to write, so a requested close does not cut off queued
      // answers.
      if (c.fd >= 0 && c.close_requested && c.sent == c.outgoing.size()) close_now(c);
      short events = 0;
      if (c.reading) events |= POLLIN;
      if (c.sent < c.outgoing.size()) events |= POLLOUT;
      // Even with no events asked for, poll() reports a hang-up, which is how
      // the end of a connection that is not read is seen. A connection that
      // has ended and has nothing to write is left out (-1, which poll() skips).
      const bool watched = c.fd >= 0 && (!c.ended || (events & POLLOUT));
      polled.push_back({watched ? c.fd : -1, events, 0});
    }
    // Announces what the previous pass and the closes above have changed, before the thread goes
    // to sleep.
    changed_.notify_all();
    lock.unlock();
    const int ready = ::poll(polled.data(), polled.size(), -1);
    lock.lock();
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (polled[0].revents != 0) {
      char drain[64];
      // The pipe must be emptied, or poll() would return at once on every later pass.
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    if (polled[1].revents != 0) accept_connections();
    for (std::size_t i = 2; i < polled.size(); ++i) {
      // Slots 0 and 1 are the pipe and the listener, so slot 2 is connection 0. Connections just
      // accepted were added at the end and have no slot until the next pass, so the pairing holds.
      Connection& c = *connections_[i - 2];
      if (polled[i].revents == 0 || c.fd < 0) continue;
      if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(c, polled[i].revents);
      // Checked again because read_from() may have closed the descriptor.
      if (c.fd >= 0 && (polled[i].revents & (POLLOUT | POLLERR))) write_to(c);
    }
  }
  changed_.notify_all();
}

void FakeWindowManager::accept_connections() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connections_.push_back(std::move(connection));
  }
}

void FakeWindowManager::read_from(Connection& c, short events) {
  if (!c.reading) {
    // Unread bytes stay queued in the socket; a hang-up still counts as the
    // peer's end, and the descriptor is no longer watched for reading.
    if (events & (POLLHUP | POLLERR)) c.ended = true;
    return;
  }
  char chunk[65536];
  // One chunk per pass is enough: poll() reports the socket again while bytes remain, and other
  // connections get their turn in between.
  const ssize_t count = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (count < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    c.ended = true;
    close_now(c);
    return;
  }
  if (count == 0) {
    c.ended = true;
    close_now(c);
    return;
  }
  c.received.append(chunk, static_cast<std::size_t>(count));
  take_messages(c);
}

void FakeWindowManager::take_messages(Connection& c) {
  while (!c.garbled && c.received.size() - c.parsed >= kIpcHeaderSize) {
    if (c.received.compare(c.parsed, kIpcMagic.size(), kIpcMagic) != 0) {
      c.garbled = true;
      return;
    }
    const std::size_t length = u32_le_at(c.received, c.parsed + kIpcLengthOffset);
    // An incomplete message stays for the next read: with a 14-byte header, 20 bytes at hand and a
    // length of 10, only 6 payload bytes are there.
    if (c.received.size() - c.parsed - kIpcHeaderSize < length) return;
    ReceivedMessage message{u32_le_at(c.received, c.parsed + kIpcTypeOffset),
                            c.received.substr(c.parsed + kIpcHeaderSize, length)};
    c.parsed += kIpcHeaderSize + length;
    if (c.messages.empty()) {
      // `messages` is still empty only for the first message, so later ones cannot set or move the
      // cut.
      if (auto cut = cuts_.find(message.type); cut != cuts_.end()) c.cut_at = cut->second;
    }
    // The answer is queued before the message is visible to the waits, so that
    // whatever a test writes after seeing the message comes after the answer.
    if (auto responder = responders_.find(message.type); responder != responders_.end()) {
      c.outgoing.append(responder->second(message));
    }
    c.messages.push_back(std::move(message));
  }
  // Needed for a cut at 0 when no answer is queued, as write_to() would then never be called.
  if (c.cut_at && c.written >= *c.cut_at) close_now(c);
}

void FakeWindowManager::write_to(Connection& c) {
  while (c.sent < c.outgoing.size()) {
    std::size_t count = c.outgoing.size() - c.sent;
    // With a cut at 20 and 14 bytes written, at most 6 more go out, however many are queued.
    if (c.cut_at) count = std::min(count, *c.cut_at - c.written);
    if (count == 0) break;
    const ssize_t done =
        ::send(c.fd, c.outgoing.data() + c.sent, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      if (c.reading) {
        // The peer is gone, perhaps with answers unread. i3 still runs every
        // command it had been sent before its end, so what is queued is read
        // on to the end; the answers go nowhere.
        c.sent = c.outgoing.size();
        return;
      }
      c.ended = true;
      close_now(c);
      return;
    }
    c.sent += static_cast<std::size_t>(done);
    c.written += static_cast<std::size_t>(done);
  }
  if (c.cut_at && c.written >= *c.cut_at) {
    close_now(c);
    return;
  }
  // Drops what has been written once it makes up most of the queue.
  if (c.sent > 65536 && c.sent * 2 > c.outgoing.size()) {
    c.outgoing.erase(0, c.sent);
    // `sent` is an offset into `outgoing`, so it has to be reset along with the erase; `written`
    // keeps the total.
    c.sent = 0;
  }
}

void FakeWindowManager::close_now(Connection& c) {
  // Makes a second call harmless, which matters as the number may by then belong to another
  // descriptor.
  if (c.fd < 0) return;
  ::close(c.fd);
  c.fd = -1;
  // Drops unsent output, so that the queue counts as written and serve() does not ask to write
  // again.
  c.outgoing.clear();
  c.sent = 0;
}

}  // namespace brantwell::testing
