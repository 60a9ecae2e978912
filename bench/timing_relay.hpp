#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/un.h>

#include "ipc/file_descriptor.hpp"

namespace brantwell::bench {

/// What the relay timed for one client process, over all its connections.
struct ClientTiming {
  /// For each window event that the process answered, the time from handing
  /// it the event to reading its next RUN_COMMAND, in the order they came.
  std::vector<std::chrono::nanoseconds> latencies;
  /// For each answered event that the process fetched a tree for in between,
  /// the latency's two parts on the process's side: from handing it the
  /// event to reading its GET_TREE, and from handing it the whole reply to
  /// reading the RUN_COMMAND. The window manager's time to make the tree is
  /// the rest.
  std::vector<std::chrono::nanoseconds> to_request;
  std::vector<std::chrono::nanoseconds> after_reply;
  /// How many RUN_COMMAND messages the process sent in all.
  std::size_t commands = 0;
};

/// A relay in front of the window manager's IPC socket that passes every byte
/// unchanged both ways, one connection to the window manager for each client
/// connection, and times each client process's answers as the window manager
/// sees them: from the moment a window event has been written to the process
/// to the moment its RUN_COMMAND has been read. It follows the message framing
/// only for that and is served by a thread of its own.
class TimingRelay {
 public:
  /// Listens on a new socket at `listen_path` for clients of the window
  /// manager's socket at `window_manager_path`; throws when it cannot listen.
  TimingRelay(std::string listen_path, const std::string& window_manager_path);
  TimingRelay(const TimingRelay&) = delete;
  TimingRelay& operator=(const TimingRelay&) = delete;
  ~TimingRelay();

  /// Where clients connect.
  const std::string& socket_path() const { return listen_path_; }
  /// What has been timed so far, by the client's process id.
  std::map<pid_t, ClientTiming> clients() const;
  /// Ends the thread, closes every connection and removes the socket; what
  /// was timed stays readable. Does nothing the second time.
  void stop();

 private:
  /// A client's connection and the one to the window manager opened for it.
  struct Link;
  /// A client's timing, the window event it has not answered yet, and when
  /// it asked for the tree since and was handed the reply.
  struct Client {
    ClientTiming timing;
    std::optional<std::chrono::steady_clock::time_point> unanswered_event;
    std::optional<std::chrono::steady_clock::time_point> tree_requested;
    std::optional<std::chrono::steady_clock::time_point> tree_replied;
  };

  /// The relay's thread: serves the listener and every link until stopped.
  void serve();
  /// Accepts every waiting client and links each to the window manager.
  void accept_clients(std::vector<Link>& links);
  /// Moves what the link's two sockets are ready for, as `poll` reported.
  void pump(Link& link, short client_events, short window_manager_events);
  /// Notes that a window event was handed to process `pid` at `at`.
  void record_event(pid_t pid, std::chrono::steady_clock::time_point at);
  /// Notes that process `pid` sent a RUN_COMMAND, read at `at`.
  void record_command(pid_t pid, std::chrono::steady_clock::time_point at);
  /// Notes that process `pid` sent a GET_TREE, read at `at`.
  void record_tree_request(pid_t pid, std::chrono::steady_clock::time_point at);
  /// Notes that a GET_TREE reply was handed to process `pid` at `at`.
  void record_tree_reply(pid_t pid, std::chrono::steady_clock::time_point at);

  std::string listen_path_;
  sockaddr_un window_manager_address_;
  FileDescriptor listener_;
  /// A pipe whose read end wakes the thread to stop.
  FileDescriptor wake_read_;
  FileDescriptor wake_write_;

  mutable std::mutex mutex_;
  std::map<pid_t, Client> clients_;
  std::thread thread_;
};

}  // namespace brantwell::bench
