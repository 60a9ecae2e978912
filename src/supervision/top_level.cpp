// top_level.cpp: starting the loops, collecting their outcomes on the main thread, and the join.
#include "supervision/top_level.hpp"

#include <exception>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include "supervision/standard_streams.hpp"

namespace brantwell {
namespace {

/// How a loop task ended: it returned a status, or it ended abnormally.
struct LoopOutcome {
  bool panicked = false;
  Status status;
};

/// Writes the diagnostic of a loop that ended abnormally, when it happens.
void report_panic(const char* loop, std::exception_ptr fault) {
  std::string text = std::string("brantwell: the ") + loop + " ended abnormally: ";
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& exception) {
    text += exception.what();
  } catch (...) {
    text += "unknown fault";
  }
  text += '\n';
  write_standard_error(text);
}

/// Starts `loop` on the worker pool; its outcome is posted to the main
/// thread's context and stored in `slot` there.
template <class Loop, class End>
void start(Runtime& runtime, const char* name, const Loop& loop, End end,
           std::optional<LoopOutcome>& slot) {
  asio::co_spawn(
      runtime.workers(), loop(std::move(end)),
      [&main = runtime.main_context(), &slot, name](std::exception_ptr fault, Status status) {
        if (fault) report_panic(name, fault);
        asio::post(main, [&slot, panicked = bool(fault), status = std::move(status)]() mutable {
          slot = LoopOutcome{panicked, std::move(status)};
        });
      });
}

}  // namespace

Status run_top_level(Runtime& runtime, const TopLevelParts& parts) {
  if (auto logging = parts.start_logging(); !logging) return logging;

  auto& main = runtime.main_context();
  auto keep_waiting = asio::make_work_guard(main);
  std::optional<LoopOutcome> sender;
  std::optional<LoopOutcome> receiver;
  {
    auto [sending_end, receiving_end] = make_command_channel(runtime.workers());
    start(runtime, "sender loop", parts.sender_loop, std::move(sending_end), sender);
    start(runtime, "receiver loop", parts.receiver_loop, std::move(receiving_end), receiver);
  }

  // The join: woken each time a loop's outcome reaches the main thread.
  while (true) {
    if (sender && sender->panicked) return Failure("panic");
    if (receiver && receiver->panicked) return Failure("panic");
    if (sender && receiver) break;
    main.run_one();
  }
  if (!sender->status) return std::move(sender->status);
  return std::move(receiver->status);
}

}  // namespace brantwell
