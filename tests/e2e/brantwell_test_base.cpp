#include "brantwell_test_base.hpp"

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kConnectBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

/// How many sockets the process `pid` holds.
int socket_count(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target.native().starts_with("socket:")) ++count;
  }
  return count;
}

}  // namespace

ProgramProcess& BrantwellTest::start_brantwell(const std::vector<std::string>& environment) {
  ProgramProcess& program = brantwell_.emplace(program_path(), environment);
  wait_until_connected();
  return program;
}

void BrantwellTest::wait_until_connected() {
  ProgramProcess& program = *brantwell_;
  const auto deadline = std::chrono::steady_clock::now() + kConnectBound;
  while (socket_count(program.pid()) < 3) {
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
