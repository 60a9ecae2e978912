/*
 * Matches commands to events by a running total: each call adds the events it sends to commands_,
 * then waits until the command connection has that many messages. The total is never reset, so it
 * covers the whole life of the driver, not one call.
 */
#include "focus_driver.hpp"

#include <chrono>
#include <stdexcept>

#include "message_types.hpp"

namespace brantwell::bench {

FocusDriver::FocusDriver(testing::FakeWindowManager& fake) : fake_(fake) {
  const auto connection = fake_.wait_for_connection(kSubscribe);
  if (!connection) throw std::runtime_error("no client subscribed");
  event_connection_ = *connection;
}

double FocusDriver::round_trip(const std::string& payload) {
  std::string event = testing::frame(kWindowEvent, payload);
  ++commands_;
  // The message is framed before the clock starts, so building it is not timed.
  const auto start = std::chrono::steady_clock::now();
  fake_.write(event_connection_, std::move(event));
  wait_for_commands();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count();
}

void FocusDriver::burst(const std::string& payload, std::size_t count) {
  const std::string event = testing::frame(kWindowEvent, payload);
  std::string events;
  events.reserve(event.size() * count);
  for (std::size_t i = 0; i < count; ++i) events += event;
  // After one round_trip, a burst of 3 raises the total from 1 to 4, and the wait is for the
  // fourth command.
  commands_ += count;
  fake_.write(event_connection_, std::move(events));
  wait_for_commands();
}

void FocusDriver::wait_for_commands() {
  // The command connection shows itself with its first command.
  if (!command_connection_) command_connection_ = fake_.wait_for_connection(kRunCommand);
  if (!command_connection_ || !fake_.wait_for_messages(*command_connection_, commands_)) {
    throw std::runtime_error("no command within the fake's bound after a focus event");
  }
}

}  // namespace brantwell::bench
