/*
 * Prepares an end-to-end test: it checks that the programs of the chosen window manager are
 * installed, starts a session, and launches brantwell against it. Starting brantwell returns once
 * the process holds enough sockets to count as connected, which is seen from outside through
 * /proc. The session has to exist before the default environment is built, since that takes the
 * socket path from it.
 */
#include "brantwell_test_base.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kConnectBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

/// How many sockets the process `pid` holds.
int socket_count(pid_t pid) {
  int count = 0;
  // With an error code, a directory that cannot be opened, as when the process is gone, gives an
  // empty listing and a count of 0 instead of an exception.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // A descriptor may be closed between the listing and this read; such an entry is passed over.
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target.native().starts_with("socket:")) ++count;
  }
  return count;
}

/// Whether `name` is an executable file in one of PATH's directories, as
/// posix_spawnp() looks for it.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    const std::size_t end = directories.find(':');
    const std::string directory(directories.substr(0, end));
    // An empty entry in PATH means the current directory, so "/bin::/usr/bin" also looks in ".".
    if (::access(((directory.empty() ? "." : directory) + "/" + name).c_str(), X_OK) == 0) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    // After a colon at the very end an empty view remains, which the next round tries as "."
    // before it returns.
    directories.remove_prefix(end + 1);
  }
}

/// The programs that a session of `window_manager` runs: i3 on Xvfb with
/// xlogo windows; sway (through scripts/sway-headless, with the caller's
/// PATH) with foot windows.
std::vector<std::string> session_programs(std::string_view window_manager) {
  // Any name other than sway is treated as i3.
  if (window_manager == "sway") return {"sway", "foot"};
  return {"Xvfb", "i3", "xlogo"};
}

/// The programs that a session of `window_manager` runs and that are not on
/// PATH.
std::vector<std::string> missing_programs(std::string_view window_manager) {
  std::vector<std::string> missing;
  for (const std::string& program : session_programs(window_manager)) {
    if (!on_path(program)) missing.push_back(program);
  }
  return missing;
}

}  // namespace

void BrantwellTest::SetUp() {
  const std::string_view window_manager = chosen_window_manager();
  const std::vector<std::string> missing = missing_programs(window_manager);
  if (!missing.empty()) {
    std::string reason = "not on PATH:";
    for (const std::string& program : missing) reason += " " + program;
    reason += " (the end-to-end tests against " + std::string(window_manager) + " run";
    for (const std::string& program : session_programs(window_manager)) reason += " " + program;
    reason += ")";
    const char* required = std::getenv("BRANTWELL_REQUIRE_E2E");
    // Set to exactly 1, the variable turns the skip into a failure, so a run that must cover these
    // tests cannot pass by skipping them.
    if (required != nullptr && std::string_view(required) == "1") {
      FAIL() << reason << " (BRANTWELL_REQUIRE_E2E=1)";
    }
    GTEST_SKIP() << reason;
  }
  // Reached only when nothing is missing, because FAIL and GTEST_SKIP both return from SetUp.
  session_ = start_session_();
}

ProgramProcess& BrantwellTest::start_brantwell(const std::vector<std::string>& environment) {
  // The process must be in place before the wait, which reads it from `brantwell_`.
  ProgramProcess& program = brantwell_.emplace(program_path(), environment);
  wait_until_connected();
  return program;
}

void BrantwellTest::wait_until_connected() {
  ProgramProcess& program = *brantwell_;
  const auto deadline = std::chrono::steady_clock::now() + kConnectBound;
  while (socket_count(program.pid()) < 3) {
    // Tested in each round, so an early exit is reported at once with its standard error and does
    // not run into the time limit.
    if (has_ended(program.pid())) {
      throw std::runtime_error("brantwell ended before it was connected: " +
                               program.wait().standard_error);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("brantwell did not open its three connections to " +
                               std::string(session_->name()));
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

std::vector<std::string> BrantwellTest::brantwell_environment() const {
  return {"I3SOCK=" + session_->socket_path(), "BRANTWELL_LOG=debug"};
}

ProgramProcess& BrantwellTest::start_brantwell() {
  return start_brantwell(brantwell_environment());
}

}  // namespace brantwell::testing
