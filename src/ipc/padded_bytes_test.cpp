// padded_bytes_test.cpp: tests of PaddedBytes: padding, reuse of storage, sizes that cannot be had.
#include "ipc/padded_bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace brantwell {
namespace {

// Checks the promise that PaddedBytes makes to the JSON reader: after each successful resize,
// zeroed padding follows the last byte, whether the storage is new or reused. This helper looks
// past size() on purpose, which stays inside the storage, and needs a buffer that resize has given
// some. The tests call it after growing and shrinking, then parse from a moved buffer and ask for
// sizes that cannot be had.
void expect_zeroed_padding(const PaddedBytes& bytes) {
  const simdjson::padded_string_view padded = bytes.padded();
  EXPECT_EQ(padded.size(), bytes.size());
  EXPECT_GE(padded.capacity(), bytes.size() + simdjson::SIMDJSON_PADDING);
  for (std::size_t i = 0; i < simdjson::SIMDJSON_PADDING; ++i) {
    ASSERT_EQ(bytes.data()[bytes.size() + i], '\0') << i;
  }
}

TEST(PaddedBytes, HasZeroedPaddingBeyondItsSize) {
  // Size 0 matters because a fresh buffer must get storage even then, for the padding alone.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    PaddedBytes bytes;
    ASSERT_TRUE(bytes.resize(size).ok());
    EXPECT_EQ(bytes.size(), size);
    expect_zeroed_padding(bytes);
  }
}

// One buffer serves message after message: a smaller one reuses the storage
// and still finds zeroed padding right after its end, where the larger one's
// bytes were; a larger one gets new storage.
TEST(PaddedBytes, KeepsItsStorageForSmallerSizesAndGrowsForLarger) {
  PaddedBytes bytes;
  ASSERT_TRUE(bytes.resize(1000).ok());
  std::memset(bytes.data(), 'x', 1000);
  const char* storage = bytes.data();

  // Each round leaves old x bytes where later padding belongs: at 999, the byte at index 999 is
  // still an x from the first fill until resize clears it.
  for (std::size_t size : {std::size_t{10}, std::size_t{0}, std::size_t{999}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(bytes.resize(size).ok());
    EXPECT_EQ(bytes.data(), storage);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(bytes.capacity(), 1000u);
    expect_zeroed_padding(bytes);
    std::memset(bytes.data(), 'x', size);
  }

  // One byte over the capacity makes it grow by half, to 1500; the test relies only on there being
  // room for 1001.
  ASSERT_TRUE(bytes.resize(1001).ok());
  EXPECT_EQ(bytes.size(), 1001u);
  EXPECT_GE(bytes.capacity(), 1001u);
  expect_zeroed_padding(bytes);
}

TEST(PaddedBytes, TheJsonReaderParsesItInPlace) {
  constexpr std::string_view json = R"({"success":true})";
  PaddedBytes bytes;
  ASSERT_TRUE(bytes.resize(json.size()).ok());
  std::copy(json.begin(), json.end(), bytes.data());
  PaddedBytes moved = std::move(bytes);
  EXPECT_EQ(moved.view(), json);

  simdjson::ondemand::parser parser;
  // The document reads from moved's storage and the parser while it is used, so both must outlive
  // it.
  simdjson::ondemand::document document = parser.iterate(moved.padded());
  bool success = false;
  ASSERT_EQ(document["success"].get(success), simdjson::SUCCESS);
  EXPECT_TRUE(success);
}

TEST(PaddedBytes, AnImpossibleSizeIsAFailureNotACrash) {
  // SIZE_MAX is turned down before malloc, since adding the padding would wrap around; SIZE_MAX /
  // 2 passes that check and is left for malloc to refuse.
  for (std::size_t size : {SIZE_MAX, SIZE_MAX / 2}) {
    PaddedBytes bytes;
    // Starting with storage shows that a failed resize gives up the old 100 bytes too.
    ASSERT_TRUE(bytes.resize(100).ok());
    const Status resized = bytes.resize(size);
    ASSERT_FALSE(resized.ok());
    EXPECT_EQ(resized.failure().message(), "Cannot allocate memory (os error 12)");
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(bytes.capacity(), 0u);
  }
}

}  // namespace
}  // namespace brantwell
