// frame_test.cpp: tests of message encoding and header decoding, byte for byte.
#include "ipc/frame.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

TEST(EncodeFrame, WritesMagicLengthTypeAndPayloadExactly) {
  const std::string split_h =
      bytes({0x69, 0x33, 0x2d, 0x69, 0x70, 0x63, 0x07, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x73, 0x70, 0x6c, 0x69, 0x74, 0x20, 0x68});
  std::string split_v = split_h;
  // The two commands differ only in their last letter, 0x68 for h and 0x76 for v.
  split_v.back() = 0x76;
  const std::string get_tree =
      bytes({0x69, 0x33, 0x2d, 0x69, 0x70, 0x63, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00});
  const std::string subscribe =
      bytes({0x69, 0x33, 0x2d, 0x69, 0x70, 0x63, 0x0a, 0x00, 0x00, 0x00, 0x02, 0x00,
             0x00, 0x00, 0x5b, 0x22, 0x77, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x22, 0x5d});

  EXPECT_EQ(encode_frame(MessageType::RUN_COMMAND, "split h"), split_h);
  EXPECT_EQ(encode_frame(MessageType::RUN_COMMAND, "split v"), split_v);
  EXPECT_EQ(encode_frame(MessageType::GET_TREE, std::nullopt), get_tree);
  EXPECT_EQ(encode_frame(MessageType::SUBSCRIBE, R"(["window"])"), subscribe);
}

TEST(EncodeFrame, AnEmptyPayloadIsTheHeaderAlone) {
  // No payload and an empty one must give the same bytes, both with length 0.
  EXPECT_EQ(encode_frame(MessageType::SYNC, ""), encode_frame(MessageType::SYNC, std::nullopt));
  EXPECT_EQ(encode_frame(MessageType::SYNC, "").size(), kIpcHeaderSize);
}

TEST(EncodeFrame, WritesLengthsAndTypesLittleEndian) {
  // 0x010203 is 66051 bytes; its three low bytes differ, so a wrong byte order would show.
  const std::string payload(0x010203, 'x');
  const std::string message = encode_frame(MessageType::SYNC, payload);
  // Skips the six bytes of magic and compares length and type together.
  EXPECT_EQ(message.substr(6, 8), bytes({0x03, 0x02, 0x01, 0x00, 0x0b, 0x00, 0x00, 0x00}));
  EXPECT_EQ(message.size(), kIpcHeaderSize + payload.size());
}

TEST(DecodeFrameHeader, ReadsLengthAndTypeUnchanged) {
  // The length bytes 78 56 34 12 must read as 0x12345678. The final 0x80 checks that a high byte
  // is not sign-extended and that the event bit is kept.
  const std::string header =
      bytes({'i', '3', '-', 'i', 'p', 'c', 0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 0x00, 0x80});
  const Result<FrameHeader> fields =
      decode_frame_header(std::span<const char, 14>(header.data(), 14));
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(fields->length, 0x12345678u);
  EXPECT_EQ(fields->type, wire_type(EventKind::Window));
}

TEST(DecodeFrameHeader, RejectsAForeignMagic) {
  // These differ from the magic in case, in every byte and in the last byte alone. The zeros need
  // their explicit count, or the string would end at the first one.
  for (std::string header :
       {std::string("i3-IPC"), std::string("\0\0\0\0\0\0", 6), std::string("i3-ip ")}) {
    // Fills the six bytes up to the 14 that the span below covers.
    header.append(8, '\0');
    const Result<FrameHeader> fields =
        decode_frame_header(std::span<const char, 14>(header.data(), 14));
    ASSERT_FALSE(fields.ok()) << header;
    EXPECT_EQ(fields.failure().message(), "Magic str not received");
  }
}

}  // namespace
}  // namespace brantwell
