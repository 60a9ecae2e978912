/*
 * Runs make_unix_address over a table of ordinary and abstract paths, most of them close to the
 * 108-byte limit. A row without a length expects a refusal with the given message; a row with one
 * expects the family, length, path bytes and zeroed tail to match.
 */
#include "ipc/socket_address.hpp"

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

struct AddressCase {
  const char* name;
  std::string path;
  /// The address length, or nothing when the path is refused.
  std::optional<socklen_t> length;
  // Null in the rows that expect success, where it is not read.
  const char* failure;
};

// `size` counts the leading NUL and must be at least 1, or `size - 1` wraps around.
std::string abstract_name(std::size_t size) {
  return std::string(1, '\0') + std::string(size - 1, 'a');
}

TEST(MakeUnixAddress, LengthsAndLimits) {
  // The last row gives its size of 8, as a string made from the bare literal would stop at the
  // inner NUL.
  const AddressCase cases[] = {
      {"empty: the family alone", "", 2, nullptr},
      {"107 bytes: terminator counted", std::string(107, 'p'), 2 + 107 + 1, nullptr},
      {"108 bytes", std::string(108, 'p'), std::nullopt, "path must be shorter than SUN_LEN"},
      {"109 bytes", std::string(109, 'p'), std::nullopt, "path must be shorter than SUN_LEN"},
      {"abstract 107 bytes: no terminator", abstract_name(107), 2 + 107, nullptr},
      {"abstract 108 bytes", abstract_name(108), std::nullopt, "path must be shorter than SUN_LEN"},
      {"abstract 109 bytes", abstract_name(109), std::nullopt,
       "path must be no longer than SUN_LEN"},
      {"NUL inside, not first", std::string("/tmp/a\0b", 8), 2 + 8 + 1, nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<UnixAddress> address = make_unix_address(c.path);
    if (!c.length) {
      ASSERT_FALSE(address.ok());
      EXPECT_EQ(address.failure().message(), c.failure);
      continue;
    }
    ASSERT_TRUE(address.ok()) << address.failure().message();
    EXPECT_EQ(address->address.sun_family, AF_UNIX);
    EXPECT_EQ(address->length, *c.length);
    // Compared by size, since a path may hold NUL bytes.
    EXPECT_EQ(std::memcmp(address->address.sun_path, c.path.data(), c.path.size()), 0);
    // The rest of the path field stays zero.
    for (std::size_t i = c.path.size(); i < sizeof address->address.sun_path; ++i) {
      ASSERT_EQ(address->address.sun_path[i], '\0') << i;
    }
  }
}

}  // namespace
}  // namespace brantwell
