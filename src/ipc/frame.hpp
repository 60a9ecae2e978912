// frame.hpp: message framing of the i3 IPC protocol: a whole message encoded, a header decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/protocol.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// The two numbers a message header carries after the magic.
struct FrameHeader {
  /// Byte length of the payload that follows the header.
  std::uint32_t length;
  /// The message type, as written by the sender.
  std::uint32_t type;
};

/// The whole message of `type` with `payload` (none: length 0), in one buffer.
std::string encode_frame(MessageType type, std::optional<std::string_view> payload);

/// The length and type of `header`; fails with "Magic str not received" when it
/// does not start with the magic.
Result<FrameHeader> decode_frame_header(std::span<const char, kIpcHeaderSize> header);

}  // namespace brantwell
