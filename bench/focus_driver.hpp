#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "fake_window_manager.hpp"

namespace brantwell::bench {

/// Plays the window manager's side of focus events for a client subscribed
/// on a fake: writes window events on its event connection and waits for the
/// RUN_COMMAND each one should bring on its command connection.
class FocusDriver {
 public:
  /// Waits for the client's subscription on `fake`; throws when none comes.
  explicit FocusDriver(testing::FakeWindowManager& fake);

  /// Writes the window event `payload` and waits for its command; the time
  /// from the write to the command's arrival, in microseconds.
  double round_trip(const std::string& payload);
  /// Writes `count` window events `payload` at once and waits for all their
  /// commands.
  void burst(const std::string& payload, std::size_t count);

 private:
  void wait_for_commands();

  testing::FakeWindowManager& fake_;
  std::size_t event_connection_;
  std::optional<std::size_t> command_connection_;
  std::size_t commands_ = 0;
};

}  // namespace brantwell::bench
