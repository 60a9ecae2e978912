#pragma once

#include <cstdint>

#include "ipc/padded_bytes.hpp"

namespace brantwell {

/// One message as read from a connection to the window manager.
struct IpcMessage {
  /// The type field exactly as received; event types keep their high bit.
  std::uint32_t message_type;
  /// Exactly the received payload bytes, not decoded.
  PaddedBytes payload;
};

}  // namespace brantwell
