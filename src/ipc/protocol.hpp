// protocol.hpp: the i3 IPC protocol's numbers: the message header, the request types, the event
// kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// The i3 IPC protocol, all of its numbers in one place: the message header,
/// the request types that replies also carry, and the event kinds that event
/// messages carry with the event bit. The program, its tests, benchmarks and
/// fuzz targets all take the protocol from here.
namespace brantwell {

/// The bytes every i3 IPC message starts with.
inline constexpr std::string_view kIpcMagic = "i3-ipc";

/// Where the header's two 32-bit little-endian numbers lie: the byte length
/// of the payload that follows the header, then the message type.
inline constexpr std::size_t kIpcLengthOffset = kIpcMagic.size();
inline constexpr std::size_t kIpcTypeOffset = kIpcLengthOffset + 4;

/// The size of a message header: magic, payload length, message type.
inline constexpr std::size_t kIpcHeaderSize = kIpcTypeOffset + 4;
static_assert(kIpcHeaderSize == 14);

/// The request kinds of the i3 IPC protocol, numbered as the protocol numbers them.
enum class MessageType : std::uint32_t {
  RUN_COMMAND = 0,
  GET_WORKSPACES = 1,
  SUBSCRIBE = 2,
  GET_OUTPUTS = 3,
  GET_TREE = 4,
  GET_MARKS = 5,
  GET_BAR_CONFIG = 6,
  GET_VERSION = 7,
  GET_BINDING_MODES = 8,
  GET_CONFIG = 9,
  SEND_TICK = 10,
  SYNC = 11,
};

/// A reply carries the type of its request; a type of this or more is foreign.
inline constexpr std::uint32_t kReplyTypeCount = static_cast<std::uint32_t>(MessageType::SYNC) + 1;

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

/// The last event kind; a larger one is foreign.
inline constexpr EventKind kLastEventKind = EventKind::Tick;

/// Event messages carry this bit in their type; the rest is the event kind.
inline constexpr std::uint32_t kEventBit = 0x80000000u;

/// The message type on the wire of `type`.
constexpr std::uint32_t wire_type(MessageType type) { return static_cast<std::uint32_t>(type); }

/// The message type on the wire of an event of `kind`.
constexpr std::uint32_t wire_type(EventKind kind) {
  return kEventBit | static_cast<std::uint32_t>(kind);
}

/// The name under which SUBSCRIBE asks for `kind`, e.g. "window".
constexpr std::string_view subscription_name(EventKind kind) {
  constexpr std::array<std::string_view, 8> kNames = {
      "workspace", "output", "mode", "window", "barconfig_update", "binding", "shutdown", "tick"};
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace brantwell
