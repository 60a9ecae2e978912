#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ipc/protocol.hpp"

namespace brantwell::testing {

/// The message types the fake and the program exchange, as they are on the wire.
inline constexpr std::uint32_t kRunCommand = wire_type(MessageType::RUN_COMMAND);
inline constexpr std::uint32_t kSubscribe = wire_type(MessageType::SUBSCRIBE);
inline constexpr std::uint32_t kGetTree = wire_type(MessageType::GET_TREE);
inline constexpr std::uint32_t kWorkspaceEvent = wire_type(EventKind::Workspace);
inline constexpr std::uint32_t kWindowEvent = wire_type(EventKind::Window);

/// How long the fake's waits last before they give up and report false.
inline constexpr std::chrono::milliseconds kWaitBound{10000};

/// The i3 IPC message of `type` with `payload`, framed without the program's
/// own encoder so that tests can check it.
std::string frame(std::uint32_t type, std::string_view payload = {});

/// One whole message as the fake received it.
struct ReceivedMessage {
  std::uint32_t type;
  std::string payload;
};

/// A scriptable stand-in for i3's IPC socket, served by a thread of its own
/// on a Unix socket in a fresh temporary directory; point I3SOCK at
/// `socket_path()`. Connections are numbered from 0 in the order they are
/// accepted. Since the program opens its connections concurrently, tests find
/// a connection by the type of the first message it sent (`wait_for_connection`).
/// Every wait is bounded and reports false when the bound runs out.
class FakeWindowManager {
 public:
  /// Builds the bytes written back for a whole message that has arrived; an
  /// empty result writes nothing. Runs on the fake's thread with the fake
  /// locked, so it must not call the fake.
  using Responder = std::function<std::string(const ReceivedMessage&)>;

  FakeWindowManager();
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;
  /// Stops the thread, closes every connection and removes the directory.
  ~FakeWindowManager();

  /// Where the fake listens.
  const std::string& socket_path() const { return socket_path_; }

  /// Writes `reply` on any connection each time a whole message of `type`
  /// arrives on it. Set before the message arrives.
  void answer(std::uint32_t type, std::string reply);
  /// Writes what `respond` builds for each whole message of `type`.
  void answer(std::uint32_t type, Responder respond);
  /// Closes each connection whose first message is of `first_type` as soon as
  /// `offset` bytes in all have been written to it (0: before any). Set before
  /// that first message arrives.
  void cut_output(std::uint32_t first_type, std::size_t offset);

  /// Queues `bytes` to be written to `connection`, after what is queued already.
  void write(std::size_t connection, std::string bytes);
  /// Reads nothing more from `connection`, so that the peer's writes back up.
  void stop_reading(std::size_t connection);
  /// Reads `connection` again after `stop_reading`.
  void resume_reading(std::size_t connection);
  /// Closes `connection` once what is queued for it has been written.
  bool close(std::size_t connection);
  /// Stops listening and closes every connection once its queue is written.
  bool close_all();

  /// The first connection whose first message is of `first_type`.
  std::optional<std::size_t> wait_for_connection(std::uint32_t first_type,
                                                 std::chrono::milliseconds bound = kWaitBound);
  /// Waits until `connection` has received at least `count` bytes.
  bool wait_for_bytes(std::size_t connection, std::size_t count,
                      std::chrono::milliseconds bound = kWaitBound);
  /// Waits until `connection` has received at least `count` whole messages.
  bool wait_for_messages(std::size_t connection, std::size_t count,
                         std::chrono::milliseconds bound = kWaitBound);
  /// Waits until the peer has closed `connection` (the fake read its end).
  bool wait_for_end(std::size_t connection, std::chrono::milliseconds bound = kWaitBound);
  /// Waits until `count` connections have been accepted and every one has
  /// been closed, by the peer (its bytes all read) or by the fake.
  bool wait_for_all_closed(std::size_t count, std::chrono::milliseconds bound = kWaitBound);

  /// How many connections have been accepted so far.
  std::size_t connection_count() const;
  /// Every byte `connection` has received, in order.
  std::string received_bytes(std::size_t connection) const;
  /// The whole messages `connection` has received, in order.
  std::vector<ReceivedMessage> received_messages(std::size_t connection) const;
  /// How many bytes the peer has written to `connection` that the fake has
  /// not read yet, as after `stop_reading`.
  std::size_t unread_bytes(std::size_t connection) const;
  /// How many bytes the fake has written to `connection` so far.
  std::size_t written_bytes(std::size_t connection) const;

 private:
  struct Connection;

  void serve();
  void accept_connections();
  void read_from(Connection& connection, short events);
  void take_messages(Connection& connection);
  void write_to(Connection& connection);
  void close_now(Connection& connection);
  void wake();
  template <class Predicate>
  bool wait_until(std::chrono::milliseconds bound, Predicate done) const;

  std::string directory_;
  std::string socket_path_;
  int listener_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool close_all_requested_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<std::uint32_t, Responder> responders_;
  std::map<std::uint32_t, std::size_t> cuts_;
  std::thread thread_;
};

}  // namespace brantwell::testing
