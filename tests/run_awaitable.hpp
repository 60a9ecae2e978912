#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace brantwell::testing {

/// Runs `task` on `context` until the context runs out of work and gives its
/// result; an exception that escapes the task is thrown here.
template <class T>
T run_awaitable(asio::io_context& context, asio::awaitable<T> task) {
  std::optional<T> result;
  asio::co_spawn(
      context, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  context.restart();
  context.run();
  return std::move(*result);
}

}  // namespace brantwell::testing
