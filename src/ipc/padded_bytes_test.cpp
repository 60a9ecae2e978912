#include "ipc/padded_bytes.hpp"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace brantwell {
namespace {

TEST(PaddedBytes, IsZeroFilledWithZeroedPaddingBeyondItsSize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    Result<PaddedBytes> bytes = PaddedBytes::allocate(size);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), size);
    const simdjson::padded_string_view padded = bytes->padded();
    EXPECT_EQ(padded.size(), size);
    EXPECT_GE(padded.capacity(), size + simdjson::SIMDJSON_PADDING);
    for (std::size_t i = 0; i < size + simdjson::SIMDJSON_PADDING; ++i) {
      ASSERT_EQ(bytes->data()[i], '\0') << i;
    }
  }
}

TEST(PaddedBytes, TheJsonReaderParsesItInPlace) {
  constexpr std::string_view json = R"({"success":true})";
  Result<PaddedBytes> bytes = PaddedBytes::allocate(json.size());
  ASSERT_TRUE(bytes.ok());
  std::copy(json.begin(), json.end(), bytes->data());
  PaddedBytes moved = std::move(bytes).value();
  EXPECT_EQ(moved.view(), json);

  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document = parser.iterate(moved.padded());
  bool success = false;
  ASSERT_EQ(document["success"].get(success), simdjson::SUCCESS);
  EXPECT_TRUE(success);
}

TEST(PaddedBytes, AnImpossibleSizeIsAFailureNotACrash) {
  for (std::size_t size : {SIZE_MAX, SIZE_MAX / 2}) {
    Result<PaddedBytes> bytes = PaddedBytes::allocate(size);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.failure().message(), "Cannot allocate memory (os error 12)");
  }
}

}  // namespace
}  // namespace brantwell
