#pragma once

#include <cstdint>

namespace brantwell {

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

}  // namespace brantwell
