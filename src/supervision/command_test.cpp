// command_test.cpp: tests of the command texts.
#include "supervision/command.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

constexpr std::uint64_t kLargestId = std::numeric_limits<std::uint64_t>::max();

// Either criterion names its identity in decimal, and both ask for a tiled
// container; the longest identity fills the text to its capacity.
TEST(CommandText, NamesTheTiledContainerByItsCriterionAndIdentityInDecimal) {
  constexpr Aim kCon = Aim::ContainerId;
  constexpr Aim kWindow = Aim::WindowId;
  const struct {
    Command command;
    std::string_view text;
  } cases[] = {
      {{kCon, 0, SplitDirection::Horizontal}, "[con_id=0 tiling] split h"},
      {{kCon, 7, SplitDirection::Vertical}, "[con_id=7 tiling] split v"},
      {{kWindow, 0, SplitDirection::Vertical}, "[id=0 tiling] split v"},
      {{kWindow, 8388618, SplitDirection::Horizontal}, "[id=8388618 tiling] split h"},
      {{kCon, kLargestId, SplitDirection::Horizontal},
       "[con_id=18446744073709551615 tiling] split h"},
      {{kCon, kLargestId, SplitDirection::Vertical},
       "[con_id=18446744073709551615 tiling] split v"},
      {{kWindow, kLargestId, SplitDirection::Horizontal},
       "[id=18446744073709551615 tiling] split h"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandText(c.command).view(), c.text);
}

}  // namespace
}  // namespace brantwell
