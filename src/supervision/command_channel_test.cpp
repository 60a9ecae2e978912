// command_channel_test.cpp: tests of the command channel: order, capacity, releasing either end,
// across threads.
#include "supervision/command_channel.hpp"

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace brantwell {
namespace {

/// Distinct commands, so that the order of delivery can be checked.
const std::vector<Command>& commands() {
  static const std::vector<Command> all = [] {
    std::vector<Command> v;
    // Ids count up from 0, so an id is also its index; ids 0, 3, 6 split vertically, the others
    // horizontally.
    for (std::uint64_t i = 0; i < 20000; ++i) {
      v.push_back({Aim::ContainerId, i,
                   i % 3 == 0 ? SplitDirection::Vertical : SplitDirection::Horizontal});
    }
    return v;
  }();
  return all;
}

/// A command as the test reports it.
std::string text(const Command& command) { return std::string(CommandText(command).view()); }

/// A channel on a single-threaded context that the test steps by hand with
/// poll(), so that "is still waiting" is an exact statement.
struct SteppedChannel : ::testing::Test {
  // Declared before the ends so that it is destroyed after them: releasing an end may complete a
  // parked wait, which needs the context's executor.
  asio::io_context context;
  std::optional<CommandSender> sender;
  std::optional<CommandReceiver> receiver;

  SteppedChannel() {
    auto [s, r] = make_command_channel(context.get_executor());
    sender.emplace(std::move(s));
    receiver.emplace(std::move(r));
  }

  /// Runs every handler that is ready, and only those.
  void step() {
    // A poll that runs out of work leaves the context stopped, and a stopped context runs nothing
    // until it is restarted.
    context.restart();
    context.poll();
  }

  /// Spawns a putter of `count` commands; `done` counts the completed puts.
  void put(int count, int& done, std::vector<std::string>& failures) {
    asio::co_spawn(
        context,
        [this, count, &done, &failures]() -> asio::awaitable<void> {
          for (int i = 0; i < count; ++i) {
            auto status = co_await sender->put(commands()[i]);
            if (!status) failures.push_back(status.failure().message());
            ++done;
          }
        },
        asio::detached);
  }

  /// Spawns a taker of `count` items; an end of the channel reads "<end>".
  void take(int count, std::vector<std::string>& taken) {
    asio::co_spawn(
        context,
        [this, count, &taken]() -> asio::awaitable<void> {
          for (int i = 0; i < count; ++i) {
            auto command = co_await receiver->take();
            taken.push_back(command ? text(*command) : "<end>");
          }
        },
        asio::detached);
  }
};

TEST_F(SteppedChannel, EleventhPutWaitsUntilOneIsTaken) {
  int done = 0;
  std::vector<std::string> failures, taken;
  put(11, done, failures);
  step();
  EXPECT_EQ(done, 10);
  take(1, taken);
  step();
  // Taking command 0 frees one slot, which goes to the parked eleventh command in the same step,
  // so its put completes too.
  EXPECT_EQ(done, 11);
  EXPECT_EQ(taken, std::vector<std::string>{"[con_id=0 tiling] split v"});
  EXPECT_TRUE(failures.empty());
}

TEST_F(SteppedChannel, ReceiverGetsEverythingQueuedThenTheEnd) {
  int done = 0;
  std::vector<std::string> failures, taken;
  put(11, done, failures);
  step();
  take(2, taken);  // makes room for the waiting eleventh put
  step();
  sender.reset();
  // Nine of the eleven commands are still queued, so the last two of these takes find the end,
  // which can be read repeatedly.
  take(11, taken);
  step();
  ASSERT_EQ(taken.size(), 13u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(taken[i], text(commands()[i]));
  EXPECT_EQ(taken[11], "<end>");
  EXPECT_EQ(taken[12], "<end>");
}

TEST_F(SteppedChannel, ParkedTakeSeesTheEndWhenTheSenderGoes) {
  std::vector<std::string> taken;
  take(1, taken);
  step();
  EXPECT_TRUE(taken.empty());
  sender.reset();
  // The release happens outside poll(), so the taker's completion is only posted and needs this
  // step to run.
  step();
  EXPECT_EQ(taken, std::vector<std::string>{"<end>"});
}

TEST_F(SteppedChannel, ReleasingTheReceiverFailsTheWaitingPutAndEveryLaterOne) {
  int done = 0;
  std::vector<std::string> failures;
  put(11, done, failures);
  step();
  ASSERT_EQ(done, 10);
  receiver.reset();
  step();
  // The failed put counts as done as well; the ten queued commands are discarded without a
  // failure, since their puts had already succeeded.
  EXPECT_EQ(done, 11);
  EXPECT_EQ(failures, std::vector<std::string>{"channel closed"});
  put(1, done, failures);
  step();
  EXPECT_EQ(failures, (std::vector<std::string>{"channel closed", "channel closed"}));
}

TEST(CommandChannel, PutterAndTakerOnDifferentThreadsKeepTheOrder) {
  asio::thread_pool pool(4);
  auto [sender, receiver] = make_command_channel(pool.get_executor());
  const int count = static_cast<int>(commands().size());
  std::vector<Command> taken;
  std::promise<void> finished;
  asio::co_spawn(
      pool,
      [&sender, count]() -> asio::awaitable<void> {
        // The coroutine must own the sending end: its destruction on return releases the channel,
        // which ends the taker's loop. Left in the test's scope, it would keep the taker waiting
        // and `finished` would never be set.
        auto end = std::move(sender);
        for (int i = 0; i < count; ++i) {
          if (!co_await end.put(commands()[i])) co_return;
        }
      },
      asio::detached);
  asio::co_spawn(
      pool,
      [&receiver, &taken, &finished]() -> asio::awaitable<void> {
        auto end = std::move(receiver);
        while (auto command = co_await end.take()) taken.push_back(*command);
        finished.set_value();
      },
      asio::detached);
  // Also makes the taker's writes to `taken` visible to this thread before they are read.
  finished.get_future().wait();
  ASSERT_EQ(taken.size(), commands().size());
  EXPECT_TRUE(taken == commands());
}

/// Sets a flag when destroyed, to see a parked coroutine's frame go.
struct Witness {
  bool* destroyed;
  ~Witness() { *destroyed = true; }
};

TEST(CommandChannel, ShuttingTheContextDownDestroysParkedCoroutines) {
  bool taker_gone = false;
  bool putter_gone = false;
  // The other ends outlive the context: only its shutdown can end the waits.
  std::optional<CommandSender> idle_sender;
  std::optional<CommandReceiver> idle_receiver;
  {
    asio::io_context context;
    auto [sender, receiver] = make_command_channel(context.get_executor());
    idle_sender.emplace(std::move(sender));
    asio::co_spawn(
        context,
        [&, end = std::move(receiver)]() mutable -> asio::awaitable<void> {
          Witness witness{&taker_gone};
          // Declared after the witness, so destroyed before it: the end is released while the
          // context shuts down, which takes the channel's lock again from within the destruction
          // of the parked wait.
          auto mine = std::move(end);
          co_await mine.take();
          ADD_FAILURE() << "the take completed";
        },
        asio::detached);
    auto [sender2, receiver2] = make_command_channel(context.get_executor());
    idle_receiver.emplace(std::move(receiver2));
    asio::co_spawn(
        context,
        [&, end = std::move(sender2)]() mutable -> asio::awaitable<void> {
          Witness witness{&putter_gone};
          auto mine = std::move(end);
          // The first ten puts fill the default capacity without waiting; the eleventh parks.
          for (int i = 0; i < 11; ++i)
            co_await mine.put(Command{Aim::ContainerId, 1, SplitDirection::Horizontal});
          ADD_FAILURE() << "the eleventh put completed";
        },
        asio::detached);
    // Runs both coroutines up to their parked waits, so the flags must still be unset.
    context.poll();
    EXPECT_FALSE(taker_gone);
    EXPECT_FALSE(putter_gone);
  }
  EXPECT_TRUE(taker_gone);
  EXPECT_TRUE(putter_gone);
}

}  // namespace
}  // namespace brantwell
