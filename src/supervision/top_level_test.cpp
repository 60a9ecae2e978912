// top_level_test.cpp: tests of the top-level task: how the join combines the loops' outcomes,
// what the loops share, a failed start of logging.
#include "supervision/top_level.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace brantwell {
namespace {

enum class Outcome { success, failure, panic, never };

/// A one-shot signal between the two loops, made of a socket pair, so that a
/// loop can wait for it without holding a worker thread.
class Gate {
 public:
  explicit Gate(asio::any_io_executor executor) : reader_(executor), writer_(executor) {
    asio::local::connect_pair(reader_, writer_);
  }
  void open() { asio::write(writer_, asio::buffer("x", 1)); }
  asio::awaitable<void> wait() {
    char byte;
    co_await asio::async_read(reader_, asio::buffer(&byte, 1), asio::use_awaitable);
  }

 private:
  asio::local::stream_protocol::socket reader_;
  asio::local::stream_protocol::socket writer_;
};

/// Waits for ever, on a gate of its own that nobody opens.
asio::awaitable<void> wait_for_ever() {
  Gate closed(co_await asio::this_coro::executor);
  co_await closed.wait();
}

/// The body of a loop that ends with `outcome`; `first` loops open the gate as
/// they end, the others wait for it. `never` waits for ever. The loops share
/// the gate, so that a loop still running when the join ends keeps it; the
/// gates go with the last frame that holds them, before the run time that
/// they belong to, also when the run time abandons a frame at shut-down.
asio::awaitable<Status> body(Outcome outcome, const char* name, bool first,
                             std::shared_ptr<Gate> gate) {
  if (outcome == Outcome::never) co_await wait_for_ever();
  if (!first) co_await gate->wait();
  if (first) gate->open();
  if (outcome == Outcome::panic) throw std::runtime_error(std::string(name) + " broke");
  if (outcome == Outcome::failure) co_return Failure(std::string(name) + " failed");
  co_return Status();
}

struct JoinCase {
  Outcome sender, receiver;
  bool sender_first;
  std::string expected;  // "" for success
};

std::string run(const JoinCase& c) {
  auto runtime = Runtime::build(2);
  EXPECT_TRUE(runtime);
  auto gate = std::make_shared<Gate>((*runtime)->workers());
  TopLevelParts parts{
      [] { return Status(); },
      [&c, gate](CommandSender) { return body(c.sender, "sender", c.sender_first, gate); },
      [&c, gate](CommandReceiver) { return body(c.receiver, "receiver", !c.sender_first, gate); },
  };
  Status result = run_top_level(**runtime, parts);
  return result ? "" : result.failure().message();
}

TEST(TopLevel, JoinCombinesTheOutcomesOfBothLoops) {
  using enum Outcome;
  for (const auto& c : std::initializer_list<JoinCase>{
           {success, success, true, ""},
           {success, success, false, ""},
           {failure, success, true, "sender failed"},
           {success, failure, true, "receiver failed"},
           {success, failure, false, "receiver failed"},
           {failure, failure, true, "sender failed"},
           {failure, failure, false, "sender failed"},
           {panic, success, true, "panic"},
           {success, panic, false, "panic"},
           {failure, panic, true, "panic"},
           {panic, failure, false, "panic"},
           // A panic ends the join at once, without waiting for the other loop,
           // which is abandoned when the run time shuts down.
           {panic, never, true, "panic"},
           {never, panic, false, "panic"},
       }) {
    EXPECT_EQ(run(c), c.expected) << "sender " << int(c.sender) << ", receiver " << int(c.receiver)
                                  << (c.sender_first ? ", sender first" : ", receiver first");
  }
}

TEST(TopLevel, LoopsShareOnlyTheChannel) {
  auto runtime = Runtime::build(2);
  ASSERT_TRUE(runtime);
  std::string received;
  TopLevelParts parts{
      [] { return Status(); },
      [](CommandSender end) -> asio::awaitable<Status> {
        CommandSender mine = std::move(end);
        co_await mine.put(Command{Aim::ContainerId, 1, SplitDirection::Horizontal});
        co_return co_await mine.put(Command{Aim::WindowId, 2, SplitDirection::Vertical});
      },
      [&received](CommandReceiver end) -> asio::awaitable<Status> {
        CommandReceiver mine = std::move(end);
        while (auto command = co_await mine.take()) {
          received += std::string(CommandText(*command).view()) + ";";
        }
        co_return Status();
      },
  };
  EXPECT_TRUE(run_top_level(**runtime, parts));
  EXPECT_EQ(received, "[con_id=1 tiling] split h;[id=2 tiling] split v;");
}

TEST(TopLevel, FailedLoggingStartsNoLoop) {
  auto runtime = Runtime::build(1);
  ASSERT_TRUE(runtime);
  std::atomic<int> started = 0;
  TopLevelParts parts{
      [] { return Status(Failure("Logger initialization failed")); },
      [&](CommandSender) -> asio::awaitable<Status> {
        ++started;
        co_return Status();
      },
      [&](CommandReceiver) -> asio::awaitable<Status> {
        ++started;
        co_return Status();
      },
  };
  Status result = run_top_level(**runtime, parts);
  runtime->reset();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().message(), "Logger initialization failed");
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace brantwell
