// frame.cpp: the header's little-endian fields written and read.
#include "ipc/frame.hpp"

#include <algorithm>

namespace brantwell {

namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

std::uint32_t read_u32_le(std::span<const char, 4> bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast, a byte such as 0x80 could be negative where char is signed, and its
    // extended sign bits would overwrite the higher bytes already read.
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace

std::string encode_frame(MessageType type, std::optional<std::string_view> payload) {
  const std::string_view body = payload.value_or(std::string_view());
  std::string message;
  message.reserve(kIpcHeaderSize);
  message.append(kIpcMagic);
  append_u32_le(message, static_cast<std::uint32_t>(body.size()));
  append_u32_le(message, static_cast<std::uint32_t>(type));
  message.append(body);
  return message;
}

Result<FrameHeader> decode_frame_header(std::span<const char, kIpcHeaderSize> header) {
  if (!std::equal(kIpcMagic.begin(), kIpcMagic.end(), header.begin())) {
    return Failure("Magic str not received");
  }
  return FrameHeader{read_u32_le(header.subspan<kIpcLengthOffset, 4>()),
                     read_u32_le(header.subspan<kIpcTypeOffset, 4>())};
}

}  // namespace brantwell
