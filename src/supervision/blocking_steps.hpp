// blocking_steps.hpp: running a step that blocks a thread off the loops' thread.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace brantwell {

/// The worker threads of the run time that take the steps which block a
/// thread (socket discovery waits for a child process), registered with the
/// context the loops run on. The loops' own thread then never blocks, so a
/// loop waiting for such a step holds up neither the other loop nor itself
/// beyond the step.
class BlockingSteps : public asio::execution_context::service {
 public:
  using key_type = BlockingSteps;
  static inline asio::execution_context::id id;

  /// A context without such threads: blocking steps run in place.
  explicit BlockingSteps(asio::execution_context& context)
      : asio::execution_context::service(context) {}
  BlockingSteps(asio::execution_context& context, asio::any_io_executor executor)
      : asio::execution_context::service(context), executor_(std::move(executor)) {}

  /// The executor of the threads that take the blocking steps, if any.
  const std::optional<asio::any_io_executor>& executor() const { return executor_; }

 private:
  void shutdown() override {}

  std::optional<asio::any_io_executor> executor_;
};

/// Runs `step` on the blocking-step threads of the context the calling
/// coroutine runs on and resumes with its result there; runs it in place
/// where the context has no such threads (a run time of one worker).
template <class Step>
asio::awaitable<std::invoke_result_t<Step&>> run_blocking(Step step) {
  auto& context = asio::query(co_await asio::this_coro::executor, asio::execution::context);
  const auto& threads = asio::use_service<BlockingSteps>(context).executor();
  if (!threads) co_return step();
  std::optional<std::invoke_result_t<Step&>> result;
  co_await asio::co_spawn(
      *threads,
      [&]() -> asio::awaitable<void> {
        result.emplace(step());
        co_return;
      },
      asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace brantwell
