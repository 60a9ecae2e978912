#include "supervision/command.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

constexpr std::uint64_t kLargestId = std::numeric_limits<std::uint64_t>::max();

TEST(CommandText, NamesTheContainerByItsIdentityInDecimal) {
  const struct {
    Command command;
    std::string_view text;
  } cases[] = {
      {{0, SplitDirection::Horizontal}, "[con_id=0] split h"},
      {{7, SplitDirection::Vertical}, "[con_id=7] split v"},
      {{94827361920, SplitDirection::Horizontal}, "[con_id=94827361920] split h"},
      {{kLargestId, SplitDirection::Horizontal}, "[con_id=18446744073709551615] split h"},
      {{kLargestId, SplitDirection::Vertical}, "[con_id=18446744073709551615] split v"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandText(c.command).view(), c.text);
}

}  // namespace
}  // namespace brantwell
