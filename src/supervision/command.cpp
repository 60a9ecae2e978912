// command.cpp: a command's text, written in place.
#include "supervision/command.hpp"

#include <algorithm>
#include <charconv>

namespace brantwell {

// `out` marks the next free byte throughout. A container id of 42 split vertically gives
// "[con_id=42 tiling] split v", 26 bytes.
CommandText::CommandText(const Command& command) {
  const std::string_view start =
      command.aim == Aim::ContainerId ? kContainerIdStart : kWindowIdStart;
  char* out = std::copy(start.begin(), start.end(), bytes_.data());
  // Cannot run out of room, since `kCapacity` reserves 20 digits for the id.
  out = std::to_chars(out, bytes_.data() + bytes_.size(), command.id).ptr;
  out = std::copy(kCriteriaEnd.begin(), kCriteriaEnd.end(), out);
  const std::string_view split = split_text(command.direction);
  out = std::copy(split.begin(), split.end(), out);
  size_ = static_cast<std::size_t>(out - bytes_.data());
}

}  // namespace brantwell
