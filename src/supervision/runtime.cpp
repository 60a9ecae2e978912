#include "supervision/runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace brantwell {

Result<std::unique_ptr<Runtime>> Runtime::build(std::size_t worker_count) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  worker_count = std::clamp<std::size_t>(worker_count, 1, kMaxWorkerThreads);
  try {
    runtime->workers_ = std::make_unique<asio::io_context>(static_cast<int>(worker_count));
    runtime->keep_running_.emplace(runtime->workers_->get_executor());
    runtime->threads_.reserve(worker_count);
    for (std::size_t i = 0; i < worker_count; ++i) {
      runtime->threads_.emplace_back([context = runtime->workers_.get()] { context->run(); });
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
  if (!workers_) return;
  keep_running_.reset();
  workers_->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Destroying the context destroys the handlers of the tasks still waiting,
  // and with them the tasks' frames: connections and channel ends are released.
  workers_.reset();
}

}  // namespace brantwell
