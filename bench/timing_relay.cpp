#include "timing_relay.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "i3_connection.hpp"
#include "ipc/frame.hpp"
#include "ipc/protocol.hpp"

namespace brantwell::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRunCommand = wire_type(MessageType::RUN_COMMAND);
// A request and its reply have the same type.
constexpr std::uint32_t kGetTree = wire_type(MessageType::GET_TREE);
constexpr std::uint32_t kWindowEvent = wire_type(EventKind::Window);
/// The most bytes held for one direction of a link; a side whose peer has
/// not taken that much is not read until it does.
constexpr std::size_t kBufferCapacity = 256 * 1024;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("timing relay: " + what + ": " + std::strerror(errno));
}

/// Follows the i3 IPC framing of one direction of a link as its bytes pass,
/// keeping no more than a message's header, to tell where each message ends.
/// A stream that is not i3 IPC is still relayed, but no longer followed.
class FrameScanner {
 public:
  /// Takes the next `size` bytes of the stream and calls `ended(type, count)`
  /// for each message that ends in them, `count` being how many of these
  /// bytes run up to its end.
  template <class Ended>
  void take(const char* bytes, std::size_t size, Ended ended) {
    std::size_t at = 0;
    while (at < size && !lost_) {
      if (header_size_ < kIpcHeaderSize) {
        const std::size_t part = std::min(kIpcHeaderSize - header_size_, size - at);
        std::memcpy(header_.data() + header_size_, bytes + at, part);
        header_size_ += part;
        at += part;
        if (header_size_ < kIpcHeaderSize) return;
        const Result<FrameHeader> header = decode_frame_header(header_);
        lost_ = !header;
        if (header) {
          payload_left_ = header->length;
          type_ = header->type;
        }
        continue;
      }
      const std::size_t part = std::min<std::size_t>(payload_left_, size - at);
      payload_left_ -= part;
      at += part;
      if (payload_left_ > 0) return;
      ended(type_, at);
      header_size_ = 0;
    }
  }

 private:
  std::array<char, kIpcHeaderSize> header_;
  std::size_t header_size_ = 0;
  std::size_t payload_left_ = 0;
  /// The type of the message whose payload is passing.
  std::uint32_t type_ = 0;
  bool lost_ = false;
};

/// Bytes read from one socket and not yet written to the other, at most
/// kBufferCapacity of them.
class Buffer {
 public:
  bool empty() const { return begin_ == end_; }
  bool full() const { return begin_ == 0 && end_ == kBufferCapacity; }
  /// The bytes held, oldest first.
  std::span<const char> held() const { return {bytes_.get() + begin_, end_ - begin_}; }
  /// The room after the bytes held, to read into; they move to the front
  /// first when that makes room.
  std::span<char> room() {
    if (end_ == kBufferCapacity && begin_ > 0) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    return {bytes_.get() + end_, kBufferCapacity - end_};
  }
  /// Takes `count` bytes just read into room().
  void added(std::size_t count) { end_ += count; }
  /// Lets go of the `count` oldest bytes, written on.
  void removed(std::size_t count) {
    begin_ += count;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  /// Lets go of every byte held.
  void clear() { begin_ = end_ = 0; }

 private:
  std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(kBufferCapacity);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

/// A connection to the socket at `address`, made non-blocking; holds nothing
/// when it cannot be made.
FileDescriptor connect_to(const sockaddr_un& address) {
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0 ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0) {
    return {};
  }
  return socket;
}

/// The poll entry for `fd`, asking for what is wanted; poll skips it when
/// nothing is, so that a peer's hang-up does not wake the loop for a side it
/// is not reading.
pollfd watch(int fd, bool read, bool write) {
  const auto events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
  return {events != 0 ? fd : -1, events, 0};
}

/// One direction of a link: what has been read from one socket and not yet
/// written to the other.
struct Stream {
  Stream(int from_fd, int to_fd) : from(from_fd), to(to_fd) {}

  /// Whether to read more from `from`: it has not ended and there is room.
  bool wants_read() const { return !ended && !finished && !buffer.full(); }
  /// Whether there are bytes to write to `to`.
  bool wants_write() const { return !finished && !buffer.empty(); }

  /// Reads once from `from` into the buffer; gives the bytes read, none when
  /// nothing was ready or the stream has ended (then `ended` is set: a
  /// failed read ends it too).
  std::span<const char> read_some() {
    const std::span<char> room = buffer.room();
    const ssize_t count = ::recv(from, room.data(), room.size(), 0);
    if (count > 0) {
      buffer.added(static_cast<std::size_t>(count));
      read += static_cast<std::size_t>(count);
      return room.first(static_cast<std::size_t>(count));
    }
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
    return {};
  }

  /// Writes the buffer to `to` as far as it takes it. When `to` takes no
  /// more at all, nothing can pass any more: the stream is finished and its
  /// bytes are dropped.
  void write_some() {
    while (!buffer.empty()) {
      const std::span<const char> held = buffer.held();
      const ssize_t count = ::send(to, held.data(), held.size(), MSG_NOSIGNAL);
      if (count < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          finished = true;
          buffer.clear();
        }
        return;
      }
      buffer.removed(static_cast<std::size_t>(count));
      written += static_cast<std::size_t>(count);
    }
  }

  /// Once `from` has ended and everything has been written on, ends the
  /// writing side of `to` too, as the peer did.
  void finish_when_passed() {
    if (!ended || finished || !buffer.empty()) return;
    ::shutdown(to, SHUT_WR);
    finished = true;
  }

  int from;
  int to;
  Buffer buffer;
  FrameScanner frames;
  /// Bytes read from `from` and written to `to`, since the link began.
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  /// `from` has nothing more to give.
  bool ended = false;
  /// Nothing more passes this way.
  bool finished = false;
};

}  // namespace

/// A client's connection and the connection to the window manager opened for it.
struct TimingRelay::Link {
  Link(pid_t client_pid, FileDescriptor client_socket, FileDescriptor window_manager_socket)
      : pid(client_pid),
        client(std::move(client_socket)),
        window_manager(std::move(window_manager_socket)),
        up(client.get(), window_manager.get()),
        down(window_manager.get(), client.get()) {}

  bool finished() const { return up.finished && down.finished; }

  pid_t pid;
  FileDescriptor client;
  FileDescriptor window_manager;
  /// From the client to the window manager.
  Stream up;
  /// From the window manager to the client.
  Stream down;
  /// Where in `down` each window event not yet written to the client ends.
  std::deque<std::uint64_t> event_ends;
  /// Where in `down` each GET_TREE reply not yet written to the client ends.
  std::deque<std::uint64_t> reply_ends;
};

TimingRelay::TimingRelay(std::string listen_path, const std::string& window_manager_path)
    : listen_path_(std::move(listen_path)),
      window_manager_address_(testing::unix_socket_address(window_manager_path)) {
  const sockaddr_un address = testing::unix_socket_address(listen_path_);
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (listener_.get() < 0) fail("socket");
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("bind " + listen_path_);
  }
  if (::listen(listener_.get(), SOMAXCONN) != 0) {
    ::unlink(listen_path_.c_str());
    fail("listen on " + listen_path_);
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::unlink(listen_path_.c_str());
    fail("pipe");
  }
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  thread_ = std::thread([this] { serve(); });
}

TimingRelay::~TimingRelay() { stop(); }

void TimingRelay::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  while (::write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  listener_.reset();
  ::unlink(listen_path_.c_str());
}

std::map<pid_t, ClientTiming> TimingRelay::clients() const {
  std::lock_guard lock(mutex_);
  std::map<pid_t, ClientTiming> timings;
  for (const auto& [pid, client] : clients_) timings.emplace(pid, client.timing);
  return timings;
}

void TimingRelay::serve() {
  std::vector<Link> links;
  std::vector<pollfd> polled;
  while (true) {
    polled.assign({{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
    for (const Link& link : links) {
      polled.push_back(watch(link.client.get(), link.up.wants_read(), link.down.wants_write()));
      polled.push_back(
          watch(link.window_manager.get(), link.down.wants_read(), link.up.wants_write()));
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Every link ends with the thread, which its client sees as the end of
      // the stream.
      std::fprintf(stderr, "timing relay: poll: %s\n", std::strerror(errno));
      return;
    }
    if (polled[0].revents != 0) return;
    for (std::size_t i = 0; i < links.size(); ++i) {
      const short client_events = polled[2 + 2 * i].revents;
      const short window_manager_events = polled[3 + 2 * i].revents;
      if (client_events != 0 || window_manager_events != 0) {
        pump(links[i], client_events, window_manager_events);
      }
    }
    std::erase_if(links, [](const Link& link) { return link.finished(); });
    if (polled[1].revents != 0) accept_clients(links);
  }
}

void TimingRelay::accept_clients(std::vector<Link>& links) {
  while (true) {
    FileDescriptor client(
        ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (client.get() < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) continue;
    // Without the window manager the client's connection ends at once, as
    // it would on the window manager's own socket.
    FileDescriptor window_manager = connect_to(window_manager_address_);
    if (window_manager.get() < 0) continue;
    links.emplace_back(peer.pid, std::move(client), std::move(window_manager));
  }
}

void TimingRelay::pump(Link& link, short client_events, short window_manager_events) {
  constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
  if (link.up.wants_read() && (client_events & kReadable) != 0) {
    const std::span<const char> bytes = link.up.read_some();
    const Clock::time_point at = Clock::now();
    link.up.frames.take(bytes.data(), bytes.size(), [&](std::uint32_t type, std::size_t) {
      if (type == kRunCommand) record_command(link.pid, at);
      if (type == kGetTree) record_tree_request(link.pid, at);
    });
  }
  if (link.down.wants_read() && (window_manager_events & kReadable) != 0) {
    const std::uint64_t start = link.down.read;
    const std::span<const char> bytes = link.down.read_some();
    link.down.frames.take(bytes.data(), bytes.size(), [&](std::uint32_t type, std::size_t end) {
      if (type == kWindowEvent) link.event_ends.push_back(start + end);
      if (type == kGetTree) link.reply_ends.push_back(start + end);
    });
  }
  link.up.write_some();
  link.down.write_some();
  // Takes the ends in `ends` that have been written to the client; true when
  // there were any.
  const auto passed = [&link](std::deque<std::uint64_t>& ends) {
    if (ends.empty() || ends.front() > link.down.written) return false;
    while (!ends.empty() && ends.front() <= link.down.written) ends.pop_front();
    return true;
  };
  if (passed(link.event_ends)) record_event(link.pid, Clock::now());
  if (passed(link.reply_ends)) record_tree_reply(link.pid, Clock::now());
  link.up.finish_when_passed();
  link.down.finish_when_passed();
}

void TimingRelay::record_event(pid_t pid, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Client& client = clients_[pid];
  client.unanswered_event = at;
  client.tree_requested.reset();
  client.tree_replied.reset();
}

void TimingRelay::record_command(pid_t pid, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Client& client = clients_[pid];
  ++client.timing.commands;
  if (!client.unanswered_event) return;
  client.timing.latencies.push_back(at - *client.unanswered_event);
  if (client.tree_replied) {
    client.timing.to_request.push_back(*client.tree_requested - *client.unanswered_event);
    client.timing.after_reply.push_back(at - *client.tree_replied);
  }
  client.unanswered_event.reset();
}

void TimingRelay::record_tree_request(pid_t pid, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Client& client = clients_[pid];
  // Only the first request after an event counts, and only its reply.
  if (client.unanswered_event && !client.tree_requested) client.tree_requested = at;
}

void TimingRelay::record_tree_reply(pid_t pid, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Client& client = clients_[pid];
  if (client.tree_requested && !client.tree_replied) client.tree_replied = at;
}

}  // namespace brantwell::bench
