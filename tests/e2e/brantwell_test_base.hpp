#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i3_session.hpp"
#include "program_process.hpp"

namespace brantwell::testing {

/// A test with a private i3 of its own and the built brantwell run against it.
class BrantwellTest : public ::testing::Test {
 protected:
  /// `extra_config` is appended to i3's configuration.
  explicit BrantwellTest(const std::string& extra_config = "") : session_(extra_config) {}

  /// Starts brantwell with exactly `environment` and waits, within a bound,
  /// until it holds its three connections to i3. It opens the third only
  /// after i3 has answered its subscription, so from then on it sees every
  /// window event. Throws when brantwell ends first or the bound runs out.
  ProgramProcess& start_brantwell(const std::vector<std::string>& environment);
  /// Starts brantwell pointed at the session's socket with BRANTWELL_LOG=debug.
  ProgramProcess& start_brantwell();

  I3Session session_;
  std::optional<ProgramProcess> brantwell_;
};

/// The log lines brantwell writes when i3 closes its event connection.
inline constexpr const char* kEndLines =
    "DEBUG [brantwell] Sender loop ended\n"
    "DEBUG [brantwell] Receiver loop ended\n";

}  // namespace brantwell::testing
