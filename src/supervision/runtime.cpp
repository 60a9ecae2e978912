// runtime.cpp: building the run time's threads and shutting them down.
#include "supervision/runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "supervision/blocking_steps.hpp"

namespace brantwell {

Result<std::unique_ptr<Runtime>> Runtime::build(std::size_t worker_count) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  worker_count = std::clamp<std::size_t>(worker_count, 1, kMaxWorkerThreads);
  try {
    runtime->loops_ = std::make_unique<asio::io_context>(1);
    runtime->keep_running_.push_back(asio::make_work_guard(*runtime->loops_));
    runtime->threads_.reserve(worker_count);
    runtime->threads_.emplace_back([context = runtime->loops_.get()] { context->run(); });
    if (worker_count > 1) {
      const auto others = worker_count - 1;
      runtime->blocking_ = std::make_unique<asio::io_context>(static_cast<int>(others));
      runtime->keep_running_.push_back(asio::make_work_guard(*runtime->blocking_));
      asio::make_service<BlockingSteps>(*runtime->loops_, runtime->blocking_->get_executor());
      for (std::size_t i = 0; i < others; ++i) {
        runtime->threads_.emplace_back([context = runtime->blocking_.get()] { context->run(); });
      }
    }
  } catch (const std::system_error& error) {
    // The threads already started are stopped and joined again.
    return Failure::from_errno(error.code().value());
  } catch (const std::bad_alloc&) {
    return Failure::from_errno(ENOMEM);
  }
  return runtime;
}

Runtime::~Runtime() { shut_down(); }

void Runtime::shut_down() {
  if (!loops_) return;
  keep_running_.clear();
  loops_->stop();
  if (blocking_) blocking_->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Destroying a context destroys the handlers of the tasks still waiting,
  // and with them the tasks' frames: connections and channel ends are
  // released. A loop waiting for a blocking step is held by the blocking
  // context, and its connections belong to the loops' context, so the
  // blocking context goes first.
  blocking_.reset();
  loops_.reset();
}

}  // namespace brantwell
