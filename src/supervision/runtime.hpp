// runtime.hpp: the asynchronous run time: the worker threads and the contexts they run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "supervision/result.hpp"

namespace brantwell {

/// The most threads the run time may have.
inline constexpr std::size_t kMaxWorkerThreads = 512;

/// The asynchronous run time: worker threads that run the loop tasks, waiting
/// on socket readiness, and a context of the main thread, which drives the
/// top-level task and is woken when a loop task ends. It has no timers.
///
/// The loops run on one context of concurrency 1, taken by the first worker:
/// a loop resumed after a wait continues on the same thread, with no hand-off
/// between threads and no second thread woken to watch the sockets. The other
/// workers take the steps that block a thread (BlockingSteps), so that the
/// loops' thread never blocks; with one worker, that worker takes them too.
class Runtime {
 public:
  /// Builds the run time and starts all of its `worker_count` worker threads
  /// (at most kMaxWorkerThreads); fails with the system's error when the
  /// readiness facility or a thread cannot be had.
  static Result<std::unique_ptr<Runtime>> build(std::size_t worker_count);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  /// Shuts the run time down, as `shut_down` does.
  ~Runtime();

  /// The executor on which the loop tasks run.
  asio::any_io_executor workers() { return loops_->get_executor(); }
  /// The main thread's context: the top-level task runs its handlers there.
  asio::io_context& main_context() { return main_; }

  /// Stops the workers, waits until every one of them has exited, then
  /// abandons the tasks still running, which release what they hold.
  void shut_down();

 private:
  Runtime() = default;

  asio::io_context main_{1};
  std::unique_ptr<asio::io_context> loops_;
  std::unique_ptr<asio::io_context> blocking_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::vector<std::thread> threads_;
};

}  // namespace brantwell
