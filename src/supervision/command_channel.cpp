// command_channel.cpp: the command channel's shared state, its waits and its two ends.
#include "supervision/command_channel.hpp"

#include <mutex>
#include <variant>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_awaitable.hpp>

namespace brantwell {
namespace {

/// A parked wait of one end of the channel, completed later with a `T`.
template <class T>
class ParkedWait {
 public:
  virtual ~ParkedWait() = default;
  /// Hands `value` to the waiting coroutine, resuming it on its own executor:
  /// at once when the caller already runs there (the loops share one thread,
  /// so a put resumes the waiting take without a round through the event
  /// loop), else by posting it there.
  virtual void complete(T value) = 0;
};

/// The parked wait of one Asio completion handler. It holds work on the
/// handler's executor so that the run time stays up while the wait is parked.
template <class T, class Handler>
class HandlerWait final : public ParkedWait<T> {
 public:
  HandlerWait(Handler handler, const asio::any_io_executor& fallback)
      : handler_(std::move(handler)), work_(asio::get_associated_executor(handler_, fallback)) {}

  void complete(T value) override {
    asio::dispatch(work_.get_executor(),
                   [handler = std::move(handler_), value]() mutable { std::move(handler)(value); });
  }

 private:
  Handler handler_;
  asio::executor_work_guard<asio::associated_executor_t<Handler, asio::any_io_executor>> work_;
};

template <class T>
using Parked = std::unique_ptr<ParkedWait<T>>;

/// Completes a wait that was taken out of the channel, outside its lock.
template <class T>
void complete(Parked<T> wait, T value) {
  if (wait) wait->complete(value);
}

/// The sending end is gone and every queued command has been taken.
struct ChannelEnd {};
/// The queue is empty and the sending end is still there: a take must wait.
struct NothingYet {};
/// What a take finds without waiting.
using TakeOutcome = std::variant<Command, ChannelEnd, NothingYet>;

/// What a waiting take is completed with: the command, or none for the end.
std::optional<Command> received(const TakeOutcome& outcome) {
  if (const auto* command = std::get_if<Command>(&outcome)) return *command;
  return std::nullopt;
}

}  // namespace

/// The queue and the state of both ends, shared by the two ends. Each end has
/// at most one wait parked at a time, because each end has one owner.
class CommandChannelState {
 public:
  enum class PutOutcome { queued, full, closed };

  CommandChannelState(asio::any_io_executor executor, std::size_t capacity)
      : executor_(std::move(executor)), ring_(capacity) {}

  const asio::any_io_executor& executor() const { return executor_; }

  /// Queues `command` if there is room, without waiting.
  PutOutcome try_put(Command command) {
    Parked<std::optional<Command>> take;
    std::unique_lock lock(mutex_);
    auto outcome = put_locked(command, take);
    lock.unlock();
    complete(std::move(take), std::optional<Command>(command));
    return outcome;
  }

  /// Queues `command`, or parks the put until the receiver makes room or goes.
  void put_or_park(Command command, Parked<bool> wait) {
    Parked<std::optional<Command>> take;
    std::unique_lock lock(mutex_);
    auto outcome = put_locked(command, take);
    if (outcome == PutOutcome::full) {
      parked_put_ = std::move(wait);
      parked_command_ = command;
      return;
    }
    lock.unlock();
    complete(std::move(take), std::optional<Command>(command));
    complete(std::move(wait), outcome == PutOutcome::queued);
  }

  /// The next command, the end, or nothing yet.
  TakeOutcome try_take() {
    Parked<bool> put;
    std::unique_lock lock(mutex_);
    auto item = take_locked(put);
    lock.unlock();
    complete(std::move(put), true);
    return item;
  }

  /// Takes the next command, or parks the take until one is put or the sender goes.
  void take_or_park(Parked<std::optional<Command>> wait) {
    Parked<bool> put;
    std::unique_lock lock(mutex_);
    auto item = take_locked(put);
    if (std::holds_alternative<NothingYet>(item)) {
      parked_take_ = std::move(wait);
      return;
    }
    lock.unlock();
    complete(std::move(put), true);
    complete(std::move(wait), received(item));
  }

  /// The sending end is gone: a parked take (the queue is then empty) sees the end.
  void release_sender() {
    std::unique_lock lock(mutex_);
    sender_open_ = false;
    auto take = std::move(parked_take_);
    lock.unlock();
    complete(std::move(take), std::optional<Command>());
  }

  /// The receiving end is gone: the queue is discarded and a parked put fails.
  void release_receiver() {
    std::unique_lock lock(mutex_);
    receiver_open_ = false;
    count_ = 0;
    auto put = std::move(parked_put_);
    lock.unlock();
    complete(std::move(put), false);
  }

  /// Drops the parked waits without completing them; the run time is shutting down.
  void abandon_waits() {
    std::unique_lock lock(mutex_);
    auto put = std::move(parked_put_);
    auto take = std::move(parked_take_);
    lock.unlock();
    // Destroying a parked coroutine may release an end of this very channel,
    // which takes the lock again: the waits die outside it.
  }

 private:
  /// Queues `command`; a parked take, which means the queue is empty, is
  /// handed the command directly through `take` and completed by the caller.
  PutOutcome put_locked(Command command, Parked<std::optional<Command>>& take) {
    if (!receiver_open_) return PutOutcome::closed;
    if (parked_take_) {
      take = std::move(parked_take_);
      return PutOutcome::queued;
    }
    if (count_ == ring_.size()) return PutOutcome::full;
    ring_[(head_ + count_) % ring_.size()] = command;
    ++count_;
    return PutOutcome::queued;
  }

  /// Takes the oldest command; a parked put, which waited for exactly the room
  /// this makes, is queued and handed back through `put` for the caller to complete.
  TakeOutcome take_locked(Parked<bool>& put) {
    if (count_ == 0) {
      if (sender_open_) return NothingYet{};
      return ChannelEnd{};
    }
    Command command = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    if (parked_put_) {
      ring_[(head_ + count_) % ring_.size()] = parked_command_;
      ++count_;
      put = std::move(parked_put_);
    }
    return command;
  }

  asio::any_io_executor executor_;
  std::mutex mutex_;
  std::vector<Command> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool sender_open_ = true;
  bool receiver_open_ = true;
  Parked<bool> parked_put_;
  Command parked_command_;
  Parked<std::optional<Command>> parked_take_;
};

namespace {

/// Keeps track of the channels of one execution context, so that shutting the
/// context down also destroys the coroutines parked in a channel, as it does
/// for those parked on a socket.
class CommandChannelService : public asio::execution_context::service {
 public:
  using key_type = CommandChannelService;
  static inline asio::execution_context::id id;

  explicit CommandChannelService(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  void add(const std::shared_ptr<CommandChannelState>& state) {
    std::lock_guard lock(mutex_);
    std::erase_if(states_, [](const auto& weak) { return weak.expired(); });
    states_.push_back(state);
  }

 private:
  void shutdown() override {
    std::vector<std::shared_ptr<CommandChannelState>> live;
    {
      std::lock_guard lock(mutex_);
      for (auto& weak : states_) {
        if (auto state = weak.lock()) live.push_back(std::move(state));
      }
      states_.clear();
    }
    for (auto& state : live) state->abandon_waits();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<CommandChannelState>> states_;
};

}  // namespace

CommandSender::CommandSender(std::shared_ptr<CommandChannelState> state)
    : state_(std::move(state)) {}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandSender::~CommandSender() { release(); }

void CommandSender::release() {
  if (state_) std::exchange(state_, nullptr)->release_sender();
}

asio::awaitable<Status> CommandSender::put(Command command) {
  auto outcome = state_->try_put(command);
  bool accepted = outcome == CommandChannelState::PutOutcome::queued;
  if (outcome == CommandChannelState::PutOutcome::full) {
    accepted = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [this, command](auto handler) {
          using Handler = decltype(handler);
          state_->put_or_park(command, std::make_unique<HandlerWait<bool, Handler>>(
                                           std::move(handler), state_->executor()));
        },
        asio::use_awaitable);
  }
  if (!accepted) co_return Failure("channel closed");
  co_return Status();
}

CommandReceiver::CommandReceiver(std::shared_ptr<CommandChannelState> state)
    : state_(std::move(state)) {}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() { release(); }

void CommandReceiver::release() {
  if (state_) std::exchange(state_, nullptr)->release_receiver();
}

asio::awaitable<std::optional<Command>> CommandReceiver::take() {
  if (auto item = state_->try_take(); !std::holds_alternative<NothingYet>(item))
    co_return received(item);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(std::optional<Command>)>(
      [this](auto handler) {
        using Handler = decltype(handler);
        state_->take_or_park(std::make_unique<HandlerWait<std::optional<Command>, Handler>>(
            std::move(handler), state_->executor()));
      },
      asio::use_awaitable);
}

std::pair<CommandSender, CommandReceiver> make_command_channel(asio::any_io_executor executor,
                                                               std::size_t capacity) {
  auto& context = asio::query(executor, asio::execution::context);
  auto state = std::make_shared<CommandChannelState>(std::move(executor), capacity);
  asio::use_service<CommandChannelService>(context).add(state);
  return {CommandSender(state), CommandReceiver(state)};
}

}  // namespace brantwell
