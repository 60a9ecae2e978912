#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_process.hpp"
#include "window_manager_session.hpp"

namespace brantwell::testing {

/// A test with a private window manager of its own (i3, or the one that
/// BRANTWELL_WINDOW_MANAGER names) and the built brantwell run against it.
class BrantwellTest : public ::testing::Test {
 protected:
  /// Makes the test's session; SetUp() calls it.
  using SessionStart = std::function<std::unique_ptr<WindowManagerSession>()>;

  explicit BrantwellTest(SessionStart start_session = start_window_manager_session)
      : start_session_(std::move(start_session)) {}

  /// Starts the session. When a program that it runs is not on PATH the
  /// test is skipped, saying which; with BRANTWELL_REQUIRE_E2E=1 it fails.
  void SetUp() override;

  /// Starts brantwell with exactly `environment` and waits, within a bound,
  /// until it holds its three connections to the window manager. It opens
  /// the third only after the window manager has answered its subscription,
  /// so from then on it sees every window event. Throws when brantwell ends
  /// first or the bound runs out.
  ProgramProcess& start_brantwell(const std::vector<std::string>& environment);
  /// The environment start_brantwell() gives: the session's socket in I3SOCK
  /// and BRANTWELL_LOG=debug.
  std::vector<std::string> brantwell_environment() const;
  /// Starts brantwell with brantwell_environment().
  ProgramProcess& start_brantwell();
  /// Waits, within a bound, until the brantwell started last holds its three
  /// connections; throws when it ends first or the bound runs out.
  void wait_until_connected();

  SessionStart start_session_;
  std::unique_ptr<WindowManagerSession> session_;
  std::optional<ProgramProcess> brantwell_;
};

/// The log lines brantwell writes when the window manager closes its event
/// connection.
inline constexpr const char* kEndLines =
    "DEBUG [brantwell] Sender loop ended\n"
    "DEBUG [brantwell] Receiver loop ended\n";

}  // namespace brantwell::testing
