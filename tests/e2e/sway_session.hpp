#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window_manager_session.hpp"

namespace brantwell::testing {

/// A private headless sway (scripts/sway-headless: no screen, no input
/// devices, software rendering, as an unprivileged user when the tests run
/// as root) with XWayland, a configuration of its own (no bar, no borders,
/// debug log in a file) and foot windows, which sway starts.
class SwaySession : public WindowManagerSession {
 public:
  SwaySession();

  std::string_view name() const override { return "sway"; }

 private:
  void start_window(const std::string& title, const std::string& geometry,
                    const std::vector<std::string>& options) override;

  std::unique_ptr<ChildProcess> sway_;
};

}  // namespace brantwell::testing
