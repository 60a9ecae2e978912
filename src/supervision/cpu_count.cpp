// cpu_count.cpp: reading the control group's CPU quota and the affinity mask.
#include "supervision/cpu_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brantwell {
namespace {

/// The path below `root` of an absolute path read from the system.
std::filesystem::path below(const std::filesystem::path& root, std::string_view absolute) {
  return root / std::filesystem::path(absolute).relative_path();
}

// Empty pieces are kept, so field positions stay fixed: "0::/user.slice" gives "0", "" and
// "/user.slice". The pieces point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Compares whole items, so "cpuacct" or "cpuset" does not pass for "cpu".
bool lists(std::string_view comma_list, std::string_view item) {
  auto items = split(comma_list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

/// The path of the process's group in the CPU controller's hierarchy, from
/// lines "id:controllers:path" of /proc/self/cgroup.
std::optional<std::string> cpu_group_path(const std::filesystem::path& root) {
  std::ifstream file(below(root, "/proc/self/cgroup"));
  std::string line;
  while (std::getline(file, line)) {
    auto fields = split(line, ':');
    if (fields.size() >= 3 && lists(fields[1], "cpu")) {
      // The path may itself hold colons: it is everything after the second one.
      return std::string(line.substr(fields[0].size() + fields[1].size() + 2));
    }
  }
  return std::nullopt;
}

/// The directory of `group` where a cgroup file system with the CPU controller
/// is mounted, from /proc/self/mountinfo: "id parent dev root mount-point
/// options [optional fields] - type source super-options".
std::optional<std::filesystem::path> cpu_group_directory(const std::filesystem::path& root,
                                                         std::string_view group) {
  std::ifstream file(below(root, "/proc/self/mountinfo"));
  std::string line;
  while (std::getline(file, line)) {
    // The number of optional fields before " - " varies, so each side is split separately and
    // indexed from its own start.
    auto separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    auto mount = split(std::string_view(line).substr(0, separator), ' ');
    auto filesystem = split(std::string_view(line).substr(separator + 3), ' ');
    if (mount.size() < 5 || filesystem.size() < 3) continue;
    if (filesystem[0] != "cgroup" || !lists(filesystem[2], "cpu")) continue;
    std::string_view mount_root = mount[3];
    if (!group.starts_with(mount_root)) continue;
    // The mount shows the hierarchy from `mount_root` down, so that prefix is dropped: group
    // "/docker/abc" with root "/docker" leaves "/abc", looked up below the mount point.
    auto inside = group.substr(mount_root.size());
    return below(below(root, mount[4]), inside);
  }
  return std::nullopt;
}

// Reads a leading decimal number from the first line; a missing file, an empty line or an
// overflowing value gives nothing.
std::optional<long long> read_number(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_quota(const std::filesystem::path& root) {
  auto group = cpu_group_path(root);
  if (!group) return std::nullopt;
  auto directory = cpu_group_directory(root, *group);
  if (!directory) return std::nullopt;
  auto quota = read_number(*directory / "cpu.cfs_quota_us");
  auto period = read_number(*directory / "cpu.cfs_period_us");
  // A quota of -1 means no limit, and a period of zero must not reach the division.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
  return static_cast<std::size_t>((*quota + *period - 1) / *period);
}

std::optional<std::size_t> affinity_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

std::size_t combine_cpu_count(std::optional<std::size_t> quota, std::optional<std::size_t> affinity,
                              long online) {
  std::size_t logical = affinity ? *affinity : (online > 0 ? static_cast<std::size_t>(online) : 1);
  // Keeps the upper bound at 1 or more, since std::clamp needs its low bound not above its high
  // one.
  logical = std::max<std::size_t>(logical, 1);
  if (quota) return std::clamp<std::size_t>(*quota, 1, logical);
  return logical;
}

std::size_t available_cpu_count() {
  return combine_cpu_count(cgroup_cpu_quota("/"), affinity_cpu_count(),
                           sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace brantwell
