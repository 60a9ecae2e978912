#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>

namespace brantwell::bench {

/// The least any client can do per focus event, as a yardstick for
/// brantwell: one thread on blocking sockets reads the event and its
/// container's id, sends GET_TREE, reads the reply, parses both with a plain
/// simdjson DOM parse (no schema, one parser reused) and writes
/// "[con_id=N tiling] split h" as RUN_COMMAND, on three connections like brantwell's.
class FloorClient {
 public:
  /// Connects to the window manager at `socket_path`, subscribes to window
  /// events and starts answering them; throws when that fails.
  explicit FloorClient(const std::string& socket_path);
  FloorClient(const FloorClient&) = delete;
  FloorClient& operator=(const FloorClient&) = delete;
  /// Shuts the connections down and waits for the thread.
  ~FloorClient();

  /// The CPU time its thread has used so far.
  std::chrono::nanoseconds cpu_time() const;

 private:
  void serve();

  int events_ = -1;
  int tree_ = -1;
  int commands_ = -1;
  std::thread thread_;
  pthread_t handle_;
};

}  // namespace brantwell::bench
