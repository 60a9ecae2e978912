// ipc_connection.cpp: connecting to the window manager's socket, and the reads and writes of both
// connection kinds.
#include "ipc/ipc_connection.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <asio/error.hpp>
// Asio 1.24 made as_tuple a name of its own; 1.22 has only the experimental
// one, which later versions drop.
#if __has_include(<asio/as_tuple.hpp>)
#include <asio/as_tuple.hpp>
#else
#include <asio/experimental/as_tuple.hpp>
#endif
#include <asio/use_awaitable.hpp>

#include "ipc/frame.hpp"
#include "ipc/socket_path.hpp"
#include "supervision/blocking_steps.hpp"
#include "text/debug_form.hpp"

namespace brantwell {

namespace {

#if __has_include(<asio/as_tuple.hpp>)
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
#else
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
#endif

/// The failure for an error reported by Asio: the system's text and number for
/// operating-system errors, Asio's own text otherwise.
Failure failure_from(const asio::error_code& error) {
  if (error.category() == asio::system_category()) {
    return Failure::from_errno(error.value());
  }
  return Failure(error.message());
}

/// A socket connected to the one at `path`.
Result<FileDescriptor> connect_to(const std::string& path) {
  Result<UnixAddress> address = make_unix_address(path);
  if (!address) {
    return std::move(address).failure();
  }
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    return Failure::from_errno(errno);
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) !=
      0) {
    return Failure::from_errno(errno);
  }
  return fd;
}

/// Finds the socket path and connects to it. Both may block the thread, which
/// is why this runs as a blocking step: discovery may wait for a child process,
/// and connecting waits while the window manager's backlog of connections it
/// has not accepted yet is full. (A non-blocking connect would fail then with
/// EAGAIN and no connection started; i3's backlog is 5, and at its start-up
/// several clients connect at once.) A failure to connect names the path and
/// where it came from, with the reason as its cause, so that a stale I3SOCK
/// shows as such. The socket comes back non-blocking: from here on reads and
/// writes tried straight away report that they would block instead of waiting
/// in the call.
Result<FileDescriptor> open_connected_socket() {
  Result<SocketPath> found = find_socket_path();
  if (!found) {
    return std::move(found).failure();
  }
  Result<FileDescriptor> fd = connect_to(found->path);
  if (!fd) {
    std::string message = "cannot connect to the window manager's socket ";
    append_quoted(message, found->path);
    message += " (from " + std::string(found->origin) + ")";
    return Failure(std::move(message), std::move(fd).failure());
  }
  int non_blocking = 1;
  if (::ioctl(fd->get(), FIONBIO, &non_blocking) != 0) {
    return Failure::from_errno(errno);
  }
  return fd;
}

/// Writes what the non-blocking socket `fd` takes of `message` now,
/// continuing after partial writes, and leaves in `message` what is left when
/// the socket is full. Fails with "write zero" when the socket accepts no
/// bytes and with the system's error when a write fails. The socket nearly
/// always takes the message at once: written straight away, it needs no wait
/// and no round through the event loop.
Status write_now(int fd, std::string_view& message) {
  while (!message.empty()) {
    const ssize_t count = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Status();
      return Failure::from_errno(errno);
    }
    if (count == 0) {
      return Failure("write zero");
    }
    message.remove_prefix(static_cast<std::size_t>(count));
  }
  return Status();
}

}  // namespace

IpcConnection::IpcConnection(asio::local::stream_protocol::socket socket)
    : socket_(std::move(socket)) {}

asio::awaitable<Result<IpcConnection>> IpcConnection::connect(asio::any_io_executor executor) {
  Result<FileDescriptor> connected = co_await run_blocking(open_connected_socket);
  if (!connected) {
    co_return std::move(connected).failure();
  }
  asio::local::stream_protocol::socket socket(executor);
  asio::error_code error;
  socket.assign(asio::local::stream_protocol(), connected->get(), error);
  if (error) {
    co_return failure_from(error);
  }
  connected->release();
  co_return IpcConnection(std::move(socket));
}

asio::awaitable<Status> IpcConnection::send_message(MessageType type,
                                                    std::optional<std::string_view> payload) {
  const std::string message = encode_frame(type, payload);
  std::string_view rest = message;
  while (true) {
    if (Status written = write_now(socket_.native_handle(), rest); !written) co_return written;
    if (rest.empty()) co_return Status();
    const auto [error] = co_await socket_.async_wait(asio::socket_base::wait_write, kAsTuple);
    if (error) co_return failure_from(error);
  }
}

asio::awaitable<Result<IpcMessage>> IpcConnection::read_message(PaddedBytes payload) {
  std::array<char, kIpcHeaderSize> header{};
  if (Status read = co_await read_exactly(header); !read) {
    co_return std::move(read).failure();
  }
  Result<FrameHeader> fields = decode_frame_header(header);
  if (!fields) {
    co_return std::move(fields).failure();
  }
  // The payload is read into exactly its stated length: nothing beyond the
  // message is taken off the socket.
  if (Status sized = payload.resize(fields->length); !sized) {
    co_return std::move(sized).failure();
  }
  // The payload comes with its header or right after it: what is there is
  // read straight away, without a round through the event loop.
  std::span<char> rest(payload.data(), payload.size());
  Result<std::size_t> ready = read_ready(rest);
  if (!ready) {
    co_return std::move(ready).failure();
  }
  if (*ready < rest.size()) {
    if (Status read = co_await read_exactly(rest.subspan(*ready)); !read) {
      co_return std::move(read).failure();
    }
  }
  co_return IpcMessage{fields->type, std::move(payload)};
}

asio::awaitable<Result<std::size_t>> IpcConnection::read_some(std::span<char> buffer) {
  const auto [error, count] =
      co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), kAsTuple);
  if (error == asio::error::eof) {
    co_return std::size_t{0};
  }
  if (error) {
    co_return failure_from(error);
  }
  co_return count;
}

void IpcConnection::close() {
  asio::error_code ignored;
  socket_.close(ignored);
}

Result<std::size_t> IpcConnection::read_ready(std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // The socket is non-blocking: a read finds what has arrived or fails
    // with EAGAIN.
    const ssize_t count =
        ::recv(socket_.native_handle(), buffer.data() + done, buffer.size() - done, 0);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      continue;
    }
    if (count == 0) return Failure("early eof");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return Failure::from_errno(errno);
  }
  return done;
}

asio::awaitable<Status> IpcConnection::read_exactly(std::span<char> buffer) {
  // read_some, repeated: one kind of read operation serves every wait, so the
  // wait for a reply runs the code that the event's read has just run, and no
  // composed operation is built around it.
  std::size_t done = 0;
  while (done < buffer.size()) {
    Result<std::size_t> count = co_await read_some(buffer.subspan(done));
    if (!count) {
      co_return std::move(count).failure();
    }
    if (*count == 0) {
      co_return Failure("early eof");
    }
    done += *count;
  }
  co_return Status();
}

asio::awaitable<Result<CommandConnection>> CommandConnection::connect(
    asio::any_io_executor executor) {
  Result<FileDescriptor> connected = co_await run_blocking(open_connected_socket);
  if (!connected) {
    co_return std::move(connected).failure();
  }
  co_return CommandConnection(std::move(executor), std::move(connected).value());
}

asio::awaitable<Status> CommandConnection::send_command(std::string_view payload) {
  const std::string message = encode_frame(MessageType::RUN_COMMAND, payload);
  std::string_view rest = message;
  while (true) {
    if (Status written = write_now(socket_.get(), rest); !written) co_return written;
    if (rest.empty()) co_return Status();
    // A window manager that cannot write its answers to us stops reading
    // our commands: make room for them before waiting for room ourselves.
    drop_arrived_input();
    if (Status room = co_await wait_for_room(); !room) co_return room;
  }
}

void CommandConnection::drop_arrived_input() {
  std::array<char, 4096> sink;
  while (true) {
    const ssize_t count = ::recv(socket_.get(), sink.data(), sink.size(), MSG_DONTWAIT);
    // A stream socket hands out all it holds, up to the buffer's size: a
    // shorter read has emptied it.
    if (count < 0 && errno == EINTR) continue;
    if (count < static_cast<ssize_t>(sink.size())) return;
  }
}

asio::awaitable<Status> CommandConnection::wait_for_room() {
  asio::local::stream_protocol::socket watched(executor_);
  asio::error_code assigned;
  watched.assign(asio::local::stream_protocol(), socket_.get(), assigned);
  if (assigned) {
    co_return failure_from(assigned);
  }
  // The event loop watches the socket for this wait only and then hands it
  // back unclosed, whichever way the wait ends, also when the run time
  // abandons it.
  struct HandBack {
    asio::local::stream_protocol::socket& socket;
    ~HandBack() {
      asio::error_code ignored;
      socket.release(ignored);
    }
  } hand_back{watched};
  const auto [error] = co_await watched.async_wait(asio::socket_base::wait_write, kAsTuple);
  if (error) {
    co_return failure_from(error);
  }
  co_return Status();
}

}  // namespace brantwell
