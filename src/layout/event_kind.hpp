#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brantwell {

/// The event kinds of the i3 IPC protocol, numbered as the protocol numbers them.
enum class EventKind : std::uint8_t {
  Workspace = 0,
  Output = 1,
  Mode = 2,
  Window = 3,
  BarconfigUpdate = 4,
  Binding = 5,
  Shutdown = 6,
  Tick = 7,
};

/// The name under which SUBSCRIBE asks for `kind`, e.g. "window".
constexpr std::string_view subscription_name(EventKind kind) {
  constexpr std::array<std::string_view, 8> kNames = {
      "workspace", "output", "mode", "window", "barconfig_update", "binding", "shutdown", "tick"};
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace brantwell
