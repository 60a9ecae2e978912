// cpu_count.hpp: how many CPUs the process may use, which sizes the run time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace brantwell {

/// The CPU quota of the process's control group (first version of control
/// groups, CPU controller) in whole CPUs, rounded up; nothing when the process
/// has no such group or the group sets no positive quota. All paths are read
/// below `root`, "/" on a running system, so that tests can hand it a fake tree.
std::optional<std::size_t> cgroup_cpu_quota(const std::filesystem::path& root);

/// The number of CPUs in the process's affinity mask (the first 1024 CPUs),
/// nothing when the mask cannot be read.
std::optional<std::size_t> affinity_cpu_count();

/// Combines the readings into the CPU count: the logical count is the affinity
/// count, else the online processors (`online`, at least 1); a quota caps it.
std::size_t combine_cpu_count(std::optional<std::size_t> quota, std::optional<std::size_t> affinity,
                              long online);

/// The number of CPUs the process may use, read from the running system.
std::size_t available_cpu_count();

}  // namespace brantwell
